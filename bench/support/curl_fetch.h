#pragma once
// The plain download the network and update figures compare with: libcurl in this process (so
// no process start is timed), one handle reused for every request (one connection, as the
// `curl` command keeps for several addresses), the body into memory or into a file.

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace BenchSupport {

class CurlFetch {
public:
    CurlFetch() : _handle(curl_easy_init()) {}
    ~CurlFetch() { curl_easy_cleanup(_handle); }
    CurlFetch(const CurlFetch&) = delete;
    CurlFetch& operator=(const CurlFetch&) = delete;

    /// GET `url` into `body`; false unless the server answered 2xx with the whole body.
    bool ToMemory(const std::string& url, std::vector<std::uint8_t>& body) {
        body.clear();
        return Get(url, &AppendToVector, &body);
    }

    /// GET `url` into the file `path` (replaced); with `flush`, the file is flushed to the storage
    /// before this returns.
    bool ToFile(const std::string& url, const std::string& path, bool flush) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        FileSink sink{fd, true};
        bool ok = Get(url, &WriteToFile, &sink) && sink.ok;
        if (ok && flush) ok = ::fsync(fd) == 0;
        return ::close(fd) == 0 && ok;
    }

private:
    struct FileSink {
        int fd;
        bool ok;
    };
    static std::size_t AppendToVector(char* data, std::size_t size, std::size_t n, void* user) {
        auto* body = static_cast<std::vector<std::uint8_t>*>(user);
        body->insert(body->end(), data, data + size * n);
        return size * n;
    }
    static std::size_t WriteToFile(char* data, std::size_t size, std::size_t n, void* user) {
        auto* sink = static_cast<FileSink*>(user);
        std::size_t done = 0;
        while (done < size * n) {
            const ssize_t w = ::write(sink->fd, data + done, size * n - done);
            if (w <= 0) {
                sink->ok = false;
                return 0;
            }
            done += static_cast<std::size_t>(w);
        }
        return done;
    }
    bool Get(const std::string& url, curl_write_callback write, void* user) {
        curl_easy_setopt(_handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(_handle, CURLOPT_WRITEFUNCTION, write);
        curl_easy_setopt(_handle, CURLOPT_WRITEDATA, user);
        curl_easy_setopt(_handle, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(_handle, CURLOPT_NOSIGNAL, 1L);
        return curl_easy_perform(_handle) == CURLE_OK;
    }

    CURL* _handle;
};

}  // namespace BenchSupport
