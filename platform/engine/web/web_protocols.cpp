/*
 * Turns a request's scheme choice into libcurl protocol lists and absolute paths into file
 * addresses, borrowing the percent-encoding used for URLs.
 */
#include "platform/engine/web/web_protocols.h"

#include "platform/engine/web/web_form.h"

namespace Engine::detail {

const char* TransferProtocols(WebProtocols protocols) {
    return protocols == WebProtocols::NetworkAndFile ? "http,https,file" : "http,https";
}

const char* RedirectProtocols() {
    return "http,https";
}

std::string TransferAddress(const std::string& url, WebProtocols protocols) {
    if (protocols != WebProtocols::NetworkAndFile || !url.starts_with("/")) return url;
    std::string out = "file://";
    // Escapes segment by segment so the slashes survive: "/a b/c" ends in "/a%20b/c". A "?" or "#"
    // in a name is encoded too.
    for (std::size_t start = 0; start <= url.size();) {
        std::size_t slash = url.find('/', start);
        if (slash == std::string::npos) slash = url.size();
        out += EscapeUrl(std::string_view(url).substr(start, slash - start));
        if (slash < url.size()) out.push_back('/');
        start = slash + 1;
    }
    return out;
}

}  // namespace Engine::detail
