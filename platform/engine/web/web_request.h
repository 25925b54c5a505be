#pragma once
// Web requests: HTTP and HTTPS (and, where the caller allows it, file:// addresses read through
// the same request; see web_protocols.h) on the frame loop. A sent request is carried out by the
// player's transfer thread, which moves the bytes at the pace of the network and hands each body
// to the request's download handler as it arrives; the main thread only sees completions: in the
// completion phase of a frame, a request that has finished completes its operation, so a routine
// awaiting it resumes on the next frame:
//
//   auto request = Engine::WebRequest::Get("https://example.org/data.json");
//   co_await Engine::WaitFor(request->Send());
//   if (request->result() == Engine::WebRequestResult::Success) Use(request->text());
//   request->Dispose();
//
// Any number of requests may be in flight; they complete (and run their completion callbacks)
// in the order their transfers finish, each exactly once. Configuring, sending, aborting and
// reading a request happen on the main thread; download and certificate handlers run on the
// transfer thread (see download_handler.h).
//
// Failures: a transfer that could not be carried out (refused connection, time-out, a stall, a
// body cut short, a refused certificate, an aborted request) is a connection error; a response
// with a status of 400 or above is a protocol error; data that the download handler cannot
// process (also a body longer than its handler's cap) is a data-processing error. `error()`
// describes the failure.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/async_operation.h"
#include "platform/engine/web/certificate_handler.h"
#include "platform/engine/web/download_handler.h"
#include "platform/engine/web/web_form.h"
#include "platform/engine/web/web_protocols.h"

namespace Engine {

class WebRequest;

/// How a request ended.
enum class WebRequestResult {
    InProgress,           ///< not sent yet, or still in flight
    Success,              ///< transfer complete, status below 400, data processed
    ConnectionError,      ///< the transfer could not be carried out (also time-out, abort)
    ProtocolError,        ///< the server answered with a status of 400 or above
    DataProcessingError,  ///< the download handler could not process the data
};

/// The operation of a sent request; completes on the main thread once the request is done.
class WebRequestAsyncOperation : public AsyncOperation {
public:
    /// The request (none once nobody holds it any more).
    std::shared_ptr<WebRequest> webRequest() const { return _request.lock(); }

private:
    friend class WebRequest;
    std::weak_ptr<WebRequest> _request;
};

/// One HTTP(S) or file request. Configure it, `Send` it once, read the outcome once it is done,
/// then `Dispose` it to release its buffers and handlers early (dropping the last reference does
/// the same). A sent request stays in flight even when the caller drops it, until it is done or
/// aborted.
class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    /// A request of `method` ("GET", "POST", "PUT", "DELETE", "HEAD", ...) to `url`, without a
    /// body and without a download handler (the body is then received and dropped). The request
    /// reaches http and https addresses only until `SetAllowedProtocols` allows files.
    static std::shared_ptr<WebRequest> Create(std::string url, std::string method);
    /// A GET of `url` with a byte buffer for the response.
    static std::shared_ptr<WebRequest> Get(std::string url);
    /// Requests in flight (sent and not yet completed or aborted), across players.
    static int InFlight();
    /// A POST of `url` carrying exactly `body`, with a byte buffer for the response. The
    /// "Content-Type" header is `contentType`, or none when it is empty.
    static std::shared_ptr<WebRequest> Post(std::string url, std::vector<std::uint8_t> body,
                                            std::string contentType);
    /// A POST of `url` without a body and without a "Content-Type" header, with a byte buffer
    /// for the response.
    static std::shared_ptr<WebRequest> Post(std::string url);
    /// A POST of the URL-encoded `fields` (UTF-8) with a byte buffer for the response.
    static std::shared_ptr<WebRequest> PostForm(
        std::string url, const std::vector<std::pair<std::string, std::string>>& fields);
    /// A POST of the multipart `form` with a byte buffer for the response.
    static std::shared_ptr<WebRequest> PostMultipart(std::string url, MultipartForm form);

    /// Aborts the request when it is still in flight and releases everything it holds.
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    /// The address as the request holds it.
    const std::string& url() const;
    /// Replaces the address (before `Send`).
    void SetUrl(std::string url);
    /// The method, as given.
    const std::string& method() const;

    /// Sets a request header, replacing one of the same name (names compare without regard to
    /// ASCII case). `ArgumentError` for an empty name or a name or value with a line break.
    void SetRequestHeader(const std::string& name, const std::string& value);
    /// The value of a request header set with `SetRequestHeader`; empty when there is none.
    std::string GetRequestHeader(const std::string& name) const;

    /// Sets the body to exactly `bytes`, sent with the "Content-Type" `contentType` (none when
    /// empty) unless a header of that name was set. Replaces a multipart form.
    void SetUploadData(std::vector<std::uint8_t> bytes, std::string contentType);
    /// Sets the body to the multipart `form`. Replaces raw upload data.
    void SetMultipartForm(MultipartForm form);

    /// Sets the handler that receives the response body (none drops the body).
    void SetDownloadHandler(std::shared_ptr<DownloadHandler> handler);
    /// The download handler, or none.
    const std::shared_ptr<DownloadHandler>& downloadHandler() const;

    /// Sets the handler that decides on the server's certificate (https only; none gives the
    /// built-in check).
    void SetCertificateHandler(std::shared_ptr<CertificateHandler> handler);
    /// The certificate handler, or none.
    const std::shared_ptr<CertificateHandler>& certificateHandler() const;

    /// Time-out of the whole request in seconds; 0 or less means none (the initial value).
    void SetTimeout(int seconds);
    /// The time-out in seconds; 0 for none.
    int timeout() const;

    /// Stall time in seconds: the transfer fails (connection error) once it has received and
    /// sent nothing for this long, however long it ran before; 0 or less means none (the initial
    /// value). Unlike the time-out it never limits a transfer that keeps moving.
    void SetStallTimeout(int seconds);
    /// The stall time in seconds; 0 for none.
    int stallTimeout() const;
    /// The schemes the request may reach (before `Send`); `WebProtocols::Network` initially.
    /// With `NetworkAndFile` an absolute file path without a scheme ("/data/file") is read as
    /// the file:// address of that path. Redirects follow http and https only, in every case.
    void SetAllowedProtocols(WebProtocols protocols);
    /// The schemes the request may reach.
    WebProtocols allowedProtocols() const;

    /// Trust store of this request: a file of PEM CA certificates; empty uses the default.
    void SetCaFile(std::string path);
    /// The request's own CA file; empty when it uses the default.
    const std::string& caFile() const;
    /// Trust store of requests without their own CA file; empty (the initial value) means the
    /// system's trust store. For tests and private deployments.
    static void SetDefaultCaFile(std::string path);
    /// The default CA file; empty for the system's trust store.
    static const std::string& DefaultCaFile();

    /// Starts the request; needs a running player. Returns the operation that completes once
    /// the request is done. `InvalidOperationError` when it was sent or disposed before, or when
    /// no player runs; `ArgumentError` when the address is malformed.
    std::shared_ptr<WebRequestAsyncOperation> Send();
    /// Stops a request in flight: it is done at once with a connection error "Request
    /// aborted" and its operation completes. Does nothing otherwise. Called from another thread
    /// (a download handler's hook), it stops the transfer at once and the request is done in the
    /// player's next completion phase.
    void Abort();
    /// Aborts the request if it is in flight and releases its handlers, body and buffers. The
    /// outcome (result, error, response code) stays readable.
    /// From another thread, like `Abort`.
    void Dispose();

    /// The operation of the sent request; none before `Send`.
    const std::shared_ptr<WebRequestAsyncOperation>& operation() const;
    /// Whether the request has finished (in any way).
    bool isDone() const;
    /// How the request ended; `InProgress` before it is done.
    WebRequestResult result() const;
    /// Description of the failure; empty on success and while in flight.
    const std::string& error() const;
    /// The HTTP status of the response; 0 before a response or for a file:// address.
    long responseCode() const;
    /// Fraction of the announced body received so far, 0 to 1 (1 once done; 0 while the length
    /// is not known).
    float downloadProgress() const;
    /// Body bytes received so far.
    std::uint64_t downloadedBytes() const;
    /// The value of a response header (name without regard to ASCII case); empty when absent.
    std::string GetResponseHeader(const std::string& name) const;
    /// The body bytes kept by the download handler, once the transfer handed them over; empty
    /// while the request is in flight, after an abort, without a handler or after `Dispose`.
    std::span<const std::uint8_t> data() const;
    /// The body (as `data` gives it) as UTF-8 text, decoded from the character set that the
    /// response's "Content-Type" names (UTF-8 when it names none or one that is unknown).
    std::string text() const;

    /// The request's configuration and transfer state (defined by the implementation).
    struct State;

private:
    WebRequest(std::string url, std::string method);
    std::unique_ptr<State> _s;
};

/// Converts `bytes` in the character set `charset` (for example "ISO-8859-1", "UTF-16LE",
/// "windows-1252"; empty for UTF-8) to UTF-8. A UTF-8 byte-order mark is dropped; bytes that do
/// not form a character of the set become U+FFFD. An unknown set is read as UTF-8.
std::string DecodeText(std::span<const std::uint8_t> bytes, const std::string& charset);

}  // namespace Engine
