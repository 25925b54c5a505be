// The loopback HTTPS server and test certificates of the web request tests, for the update
// controller's trusted-authority tests.
#include "web/support/loopback_server.cpp"
#include "web/support/test_certificates.cpp"
