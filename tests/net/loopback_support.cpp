// The loopback test server and test certificates, shared with the web request tests.
#include "web/support/loopback_server.cpp"
#include "web/support/test_certificates.cpp"
