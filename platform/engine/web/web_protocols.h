#pragma once
// Which address schemes a web request may reach. Addresses that come from scripts or from a
// server reach the network only (http and https, redirects included); the host's own reading of
// its installed content folder, whose address it makes itself, also allows file:// addresses and
// absolute file paths.

#include <string>

namespace Engine {

/// The schemes a request may use, chosen by whoever makes the request.
enum class WebProtocols {
    Network,         ///< http and https only (the default of every request)
    NetworkAndFile,  ///< also file:// addresses and absolute paths; redirects stay http(s)
};

namespace detail {

/// The libcurl protocol list of the first transfer under `protocols`.
const char* TransferProtocols(WebProtocols protocols);
/// The libcurl protocol list that redirects may follow (http and https in every case).
const char* RedirectProtocols();
/// The address handed to the transfer: with file access an absolute path without a scheme
/// ("/data/file") becomes the file:// address of that path; otherwise `url` as it stands, so a
/// bare path is never read as a file.
std::string TransferAddress(const std::string& url, WebProtocols protocols);

}  // namespace detail
}  // namespace Engine
