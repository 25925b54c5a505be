// Web requests on libcurl (see web_request.h).
