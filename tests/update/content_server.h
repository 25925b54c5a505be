#pragma once
// A content server on a free loopback port for the update tests: it serves the files of a folder
// under "/files/" and answers the version query ("/version") with the folder's "update.txt", and
// it can be told to misbehave per file (fail with 500, cut a body short, stall half-way).
// (The server lives in its own source file: the TLS library's headers declare a type named
// like the UI toolkit's namespace.)

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace UpdateTest {

/// How the server treats one file.
struct Fault {
    /// The next this many requests answer 500 (with a body).
    int failures = 0;
    /// Cut the body short by this many bytes.
    std::size_t cut = 0;
    /// With `cut`: announce the whole length and close the connection early (else the shorter
    /// body is sent with its own, honest length).
    bool closeEarly = false;
    /// Send half the body, then wait until `Release` (or the server stops).
    bool stall = false;
};

/// One request as the server saw it.
struct Seen {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> params;
};

class ContentServer {
public:
    /// Starts serving `root`.
    explicit ContentServer(std::filesystem::path root);
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    /// "http://127.0.0.1:<port>" + `path`.
    std::string Url(const std::string& path) const;
    /// Sets how the file `name` (below "/files/") is served.
    void SetFault(const std::string& name, Fault fault);
    /// Serves every file normally again; a stall set afterwards holds until the next `Release`.
    void ClearFaults();
    /// Answers the version query with `status` and `body` instead of the folder's record.
    void SetVersionReply(int status, std::string body);
    /// Answers the version query with the folder's record again.
    void ClearVersionReply();
    /// Lets stalled bodies go on.
    void Release();
    /// Whether a stalled body has sent its first half.
    bool stalled() const;
    /// Every request so far.
    std::vector<Seen> Requests() const;
    /// Paths of the GET requests so far, in order.
    std::vector<std::string> Downloads() const;
    /// Number of version queries so far.
    int Queries() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace UpdateTest
