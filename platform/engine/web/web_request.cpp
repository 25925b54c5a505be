// Web requests on the libcurl multi interface. Each player gets one multi handle, driven by a
// transfer thread of its own: the thread waits on the sockets, moves the bytes and hands every
// finished transfer to the main thread, which completes the request in the player's completion
// phase. A good body whose handler finishes before the hand-over (a file to flush) first goes to
// the runtime's finishing thread, which runs the handler's `Finish` (one at a time, in the order
// the transfers ended) and only then hands the transfer back, so the flush costs no frame of its
// own. The runtime is the player's `PlayerLocal` state: the hook that collects completions owns
// it, so it ends with the player.
// Transfers share the multi handle's connection cache, so requests to the same server reuse their
// connections.
//
// Ownership: what the transfer thread touches of a request in flight (the easy handle, its
// header list and form, the upload bytes, the handlers, the response as it arrives) lives in a
// `Transfer`, handed from the main thread to the transfer thread and back under the runtime's
// lock. The main thread reads a transfer's results only once it came back, except the byte
// counts (atomics) and the response headers (their own lock). The download handler's body is the
// transfer thread's while the transfer runs (it appends and may reallocate it): the request shows
// it only once the transfer came back, never while in flight or after an abort, whose transfer
// may still be delivering its last piece.

#include "platform/engine/web/web_request.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/engine/errors.h"
#include "platform/engine/player.h"
#include "platform/engine/player_local.h"
#include "platform/engine/text.h"
#include "platform/engine/trace.h"
#include "platform/engine/web/response_headers.h"

namespace Engine {

namespace {

// Requests handed to the transfer thread and not yet completed or detached (for the stats).
std::atomic<int> g_inFlight{0};

// Large reads keep loopback and fast links from being limited by the number of callbacks: about
// 1.9 GB/s at libcurl's default of 16 KiB against 4 GB/s at 512 KiB on loopback.
constexpr long kReceiveBufferSize = 512 * 1024;
// Bodies are sent in pieces of this size.
constexpr long kSendBufferSize = 512 * 1024;
constexpr long kMaxRedirects = 32;
// Longest wait of the transfer thread on its sockets; new work and shutdown wake it earlier.
constexpr int kPollMilliseconds = 1000;
// Longest wait of a stepped frame for its local file reads (a stuck file system must not hang
// the frame loop).
constexpr std::chrono::seconds kLocalReadWait{5};
constexpr const char* kUserAgent = "Corvane/0.1";

std::string& DefaultCaFileSetting() {
    static std::string path;
    return path;
}

void InitCurl() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) throw Error("libcurl could not be initialised");
}

using Text::EqualsIgnoreCase;

// The host of `url` without IPv6 brackets; empty when it has none or cannot be parsed.
std::string HostOf(const char* url) {
    std::string host;
    CURLU* u = curl_url();
    if (!u) return host;
    char* part = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
        host = part;
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
    }
    curl_free(part);
    curl_url_cleanup(u);
    return host;
}

enum class Phase { Created, InFlight, Finishing, Done, Disposed };

using Headers = std::vector<std::pair<std::string, std::string>>;

}  // namespace

namespace detail {

class WebRuntime;

/// One transfer in flight: what the transfer thread works with (see the top of this file).
struct Transfer {
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::vector<std::uint8_t> upload;
    std::shared_ptr<DownloadHandler> download;
    std::shared_ptr<CertificateHandler> certificate;
    bool hasUpload = false;

    // Set by the main thread to stop the transfer; read by the transfer thread's callbacks.
    std::atomic<bool> cancelled{false};
    // Readable by the main thread at any time.
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::int64_t> contentLength{-1};
    mutable std::mutex headerLock;
    std::string statusLine;
    Headers responseHeaders;

    // Written by the transfer thread; read by the main thread once the transfer came back.
    CURLcode code = CURLE_OK;
    long responseCode = 0;
    bool begun = false;
    bool handlerRefused = false;
    std::string handlerError;
    bool certificateRefused = false;
    std::string certificateReason;
    // The stall watch: seconds allowed without a byte moving, and when one last moved.
    int stallSeconds = 0;
    curl_off_t lastMoved = -1;
    std::chrono::steady_clock::time_point lastMove;
    // A transfer of a local file; set before it starts. `back` is set (under the runtime's
    // lock) once it is on the finished list.
    bool local = false;
    bool back = false;
    bool stalled = false;
    // Set by the finishing thread when it ran the handler's `Finish` before the hand-over.
    bool finishedEarly = false;
    bool finishOk = false;
    std::string finishError;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headerList) curl_slist_free_all(headerList);
        if (mime) curl_mime_free(mime);
    }
};

}  // namespace detail

struct WebRequest::State {
    // What the caller configured.
    std::string url;
    std::string method;
    Headers headers;
    std::vector<std::uint8_t> upload;
    std::string uploadType;
    bool hasUpload = false;
    MultipartForm form;
    bool hasForm = false;
    std::shared_ptr<DownloadHandler> download;
    std::shared_ptr<CertificateHandler> certificate;
    int timeout = 0;
    int stallTimeout = 0;
    std::string caFile;
    WebProtocols protocols = WebProtocols::Network;

    // The transfer.
    Phase phase = Phase::Created;
    std::shared_ptr<WebRequestAsyncOperation> operation;
    std::weak_ptr<detail::WebRuntime> runtime;
    std::shared_ptr<detail::Transfer> transfer;  // while in flight

    // The outcome.
    WebRequestResult result = WebRequestResult::InProgress;
    std::string error;
    long responseCode = 0;
    Headers responseHeaders;
    std::uint64_t received = 0;
    std::int64_t contentLength = -1;
    // Set once the transfer came back: the download handler's body is the main thread's now.
    bool bodyHandedOver = false;

    /// Takes the outcome of a transfer that came back (or was stopped) and lets it go.
    void TakeTransfer() {
        if (!transfer) return;
        received = transfer->received.load();
        contentLength = transfer->contentLength.load();
        {
            std::lock_guard guard(transfer->headerLock);
            responseHeaders = transfer->responseHeaders;
        }
        transfer.reset();
    }

    /// Releases everything but the outcome.
    void ReleaseAll() {
        TakeTransfer();
        download.reset();
        certificate.reset();
        upload = {};
        form = {};
        headers.clear();
        phase = Phase::Disposed;
    }

    void RequireUnsent() const {
        if (phase != Phase::Created)
            throw InvalidOperationError("the web request was already sent or disposed: " + url);
    }
};

namespace detail {

/// The multi handle of one player, its transfer thread and the requests in flight on it.
class WebRuntime {
public:
    explicit WebRuntime(Player* player) : player(player), mainThread(std::this_thread::get_id()) {
        multi = curl_multi_init();
        if (!multi) throw Error("libcurl could not create a transfer set");
        _thread = std::thread([this] { Run(); });
        _finisher = std::thread([this] { RunFinishes(); });
    }

    ~WebRuntime() {
        {
            std::lock_guard guard(_lock);
            _stop = true;
        }
        curl_multi_wakeup(multi);
        _finishReady.notify_all();
        _thread.join();
        _finisher.join();
        _toFinish.clear();
        for (auto& [easy, transfer] : _running)
            curl_multi_remove_handle(multi, easy);
        _running.clear();
        _toAdd.clear();
        _finished.clear();
        // The player is gone: nothing can observe a completion any more, so the requests still
        // in flight are only marked aborted.
        auto requests = std::move(active);
        g_inFlight -= static_cast<int>(requests.size());
        for (auto& [transfer, entry] : requests) {
            WebRequest::State* state = entry.first;
            state->TakeTransfer();
            state->phase = Phase::Done;
            state->result = WebRequestResult::ConnectionError;
            state->error = "Request aborted";
        }
        curl_multi_cleanup(multi);
    }

    WebRuntime(const WebRuntime&) = delete;
    WebRuntime& operator=(const WebRuntime&) = delete;

    /// The running player's runtime, made on first use.
    static std::shared_ptr<WebRuntime> ForCurrentPlayer();

    /// Hands a prepared transfer to the transfer thread (main thread).
    void Add(const std::shared_ptr<WebRequest>& request, WebRequest::State& state) {
        if (active.emplace(state.transfer.get(), std::make_pair(&state, request)).second)
            ++g_inFlight;
        {
            std::lock_guard guard(_lock);
            _toAdd.push_back(state.transfer);
        }
        curl_multi_wakeup(multi);
    }

    /// Takes a request out of the transfer set and stops its transfer; returns the reference
    /// that kept it in flight (main thread).
    std::shared_ptr<WebRequest> Detach(WebRequest::State& state) {
        if (!state.transfer) return {};
        auto it = active.find(state.transfer.get());
        if (it == active.end()) return {};
        auto request = std::move(it->second.second);
        active.erase(it);
        --g_inFlight;
        {
            state.transfer->cancelled = true;
            {
                std::lock_guard guard(_lock);
                _toRemove.push_back(state.transfer);
            }
            curl_multi_wakeup(multi);
        }
        return request;
    }

    /// Completes the requests whose transfers came back (main thread, completion phase).
    void Collect();

    Player* player;
    // The thread that runs the player: requests are concluded there only.
    std::thread::id mainThread;
    CURLM* multi = nullptr;
    // Main thread only: the requests in flight, by their transfers.
    std::unordered_map<Transfer*, std::pair<WebRequest::State*, std::shared_ptr<WebRequest>>>
        active;

private:
    void Run();
    /// Ends every running transfer with the transfer set's failure `code` (transfer thread).
    void FailRunning(CURLMcode code, std::vector<std::shared_ptr<Transfer>>& done);
    // The finishing thread: runs `Finish` of the transfers queued by `Run`, in their order, and
    // hands each back once its `Finish` returned.
    void RunFinishes();
    // Hands finished transfers back to the main thread (transfer or finishing thread).
    void HandBack(std::vector<std::shared_ptr<Transfer>>& done);

    std::thread _thread;
    std::thread _finisher;
    std::mutex _lock;  // guards the four hand-over lists, `Transfer::back` and `_stop`
    std::condition_variable _finishedReady;
    std::condition_variable _finishReady;  // a transfer was queued to finish, or `_stop`
    std::vector<std::shared_ptr<Transfer>> _toAdd, _toRemove, _finished;
    std::deque<std::shared_ptr<Transfer>> _toFinish;
    bool _stop = false;
    // Transfer thread only.
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> _running;
};

/// The running player's runtime, owned by the hook that collects its completions: it lives
/// exactly as long as the player's hooks.
struct PlayerTransfers {
    std::shared_ptr<WebRuntime> runtime;

    void Frame() {
        if (!runtime) return;
        Trace::Scope scope("transfer", "transfers completing");
        runtime->Collect();
    }
};
using CurrentTransfers = PlayerLocal<PlayerTransfers, FramePhase::AsyncCompletion>;

std::shared_ptr<WebRuntime> WebRuntime::ForCurrentPlayer() {
    PlayerTransfers* transfers = CurrentTransfers::Get(true);
    if (!transfers) throw InvalidOperationError("a web request needs a running player");
    if (!transfers->runtime) transfers->runtime = std::make_shared<WebRuntime>(Player::Current());
    return transfers->runtime;
}

}  // namespace detail

namespace {

using detail::Transfer;
using detail::WebRuntime;
using State = WebRequest::State;

void Refuse(Transfer& t, std::string reason) {
    t.handlerRefused = true;
    t.handlerError = std::move(reason);
}

std::string LimitText(const DownloadHandler& handler) {
    return "The body is longer than the expected " + std::to_string(handler.lengthLimit()) +
           " bytes";
}

void BeginBody(Transfer& t) {
    t.begun = true;
    curl_off_t length = -1;
    if (t.easy) curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t.contentLength = length;
    if (!t.download) return;
    DownloadHandler::Response response;
    if (t.easy) curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &response.code);
    response.contentLength = length;
    response.header = [&t](std::string_view name) {
        std::lock_guard guard(t.headerLock);
        for (const auto& [n, v] : t.responseHeaders)
            if (EqualsIgnoreCase(n, name)) return v;
        return std::string();
    };
    try {
        t.download->Respond(response);
    } catch (const std::exception& e) {
        Refuse(t, e.what());
        return;
    }
    // A response that announces more than its handler takes is stopped before its first byte.
    if (t.download->PassesLimit(length)) {
        Refuse(t, LimitText(*t.download));
        return;
    }
    try {
        t.download->Begin(length);
    } catch (const std::exception& e) {
        Refuse(t, e.what());
    }
}

std::size_t ReceiveBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (t.cancelled) return 0;
    if (!t.begun) BeginBody(t);
    if (t.handlerRefused) return 0;
    const std::uint64_t total = t.received + length;
    t.received = total;
    if (auto& handler = t.download) {
        if (handler->PassesLimit(static_cast<std::int64_t>(total))) {
            Refuse(t, LimitText(*handler));
            return 0;
        }
        try {
            if (!handler->Receive({reinterpret_cast<const std::uint8_t*>(data), length})) {
                Refuse(t, handler->FailureText());
                return 0;
            }
        } catch (const std::exception& e) {
            Refuse(t, e.what());
            return 0;
        }
    }
    return length;
}

std::size_t ReceiveHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (t.cancelled) return 0;
    detail::HeaderLine line = detail::ReadHeaderLine(std::string_view(data, length));
    std::lock_guard guard(t.headerLock);
    if (line.kind == detail::HeaderLine::Kind::Status) {
        // A new response (after a redirect or an interim 100): its headers replace the last.
        t.statusLine = std::move(line.value);
        t.responseHeaders.clear();
    } else if (line.kind == detail::HeaderLine::Kind::Field) {
        t.responseHeaders.emplace_back(std::move(line.name), std::move(line.value));
    }
    return length;
}

void AppendDer(X509* certificate, std::vector<std::vector<std::uint8_t>>& out) {
    int length = i2d_X509(certificate, nullptr);
    if (length <= 0) return;
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
    unsigned char* p = der.data();
    i2d_X509(certificate, &p);
    out.push_back(std::move(der));
}

// Replaces OpenSSL's chain check of the connection by the request's certificate handler.
int VerifyWithHandler(X509_STORE_CTX* context, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    CertificateChain chain;
    char* effective = nullptr;
    if (t.easy && curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
        effective)
        chain.host = HostOf(effective);
    X509* leaf = X509_STORE_CTX_get0_cert(context);
    if (leaf) AppendDer(leaf, chain.certificates);
    if (STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(context)) {
        for (int i = 0; i < sk_X509_num(sent); ++i) {
            X509* certificate = sk_X509_value(sent, i);
            if (certificate != leaf) AppendDer(certificate, chain.certificates);
        }
    }
    chain.trustStore = X509_STORE_CTX_get0_store(context);
    const bool accepted = t.certificate && t.certificate->Validate(chain);
    if (accepted && !t.cancelled) {
        X509_STORE_CTX_set_error(context, X509_V_OK);
        return 1;
    }
    t.certificateRefused = true;
    t.certificateReason = chain.failureReason.empty()
                              ? "the certificate handler refused the certificate"
                              : chain.failureReason;
    X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

// Called by libcurl about once a second, also while nothing arrives: ends a transfer that moved
// no byte for its stall time.
int WatchStall(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.cancelled) return 1;
    const auto now = std::chrono::steady_clock::now();
    if (received + sent != t.lastMoved) {
        t.lastMoved = received + sent;
        t.lastMove = now;
        return 0;
    }
    if (now - t.lastMove < std::chrono::seconds(t.stallSeconds)) return 0;
    t.stalled = true;
    return 1;
}

CURLcode SetUpTlsContext(CURL*, void* context, void* user) {
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(context), VerifyWithHandler, user);
    return CURLE_OK;
}

template <class T>
void SetOption(CURL* easy, CURLoption option, T value) {
    if (CURLcode code = curl_easy_setopt(easy, option, value); code != CURLE_OK)
        throw Error(std::string("libcurl refused a request option: ") + curl_easy_strerror(code));
}

// Marks the request done and completes its operation. `keep` holds the request meanwhile.
void Conclude(const std::shared_ptr<WebRequest>& keep, State& s, WebRequestResult result,
              std::string error) {
    (void)keep;
    s.TakeTransfer();
    s.phase = Phase::Done;
    s.result = result;
    s.error = std::move(error);
    if (s.operation) {
        if (result == WebRequestResult::Success) s.operation->SetProgress(1.0f);
        s.operation->Complete();
    }
}

// Concludes a request whose body handler finished: with success, or with the handler's error.
void ConcludeFinish(const std::shared_ptr<WebRequest>& request, State& s, bool ok,
                    std::string error) {
    if (ok) {
        Conclude(request, s, WebRequestResult::Success, {});
    } else {
        Conclude(request, s, WebRequestResult::DataProcessingError,
                 error.empty() ? "Failed to process the received data" : std::move(error));
    }
}

// Concludes a request whose transfer failed, with the most telling of its causes.
void ConcludeFailedTransfer(const std::shared_ptr<WebRequest>& request, State& s,
                            const Transfer& t) {
    if (t.handlerRefused) {
        Conclude(request, s, WebRequestResult::DataProcessingError, t.handlerError);
    } else if (t.stalled) {
        Conclude(request, s, WebRequestResult::ConnectionError,
                 "Transfer stalled: nothing received for " + std::to_string(t.stallSeconds) + " s");
    } else if (t.certificateRefused) {
        Conclude(request, s, WebRequestResult::ConnectionError,
                 "SSL certificate problem: " + t.certificateReason);
    } else {
        std::string text =
            t.errorBuffer[0] ? std::string(t.errorBuffer) : std::string(curl_easy_strerror(t.code));
        Conclude(request, s, WebRequestResult::ConnectionError, std::move(text));
    }
}

// Concludes a request answered with an error status, with the server's status line.
void ConcludeErrorStatus(const std::shared_ptr<WebRequest>& request, State& s, Transfer& t) {
    std::string status;
    {
        std::lock_guard guard(t.headerLock);
        status = t.statusLine;
    }
    if (status.empty()) status = "HTTP error " + std::to_string(s.responseCode);
    Conclude(request, s, WebRequestResult::ProtocolError, std::move(status));
}

// Runs the handler's `Finish` on one of the player's workers; the request concludes once it
// returned, unless it was aborted meanwhile.
void FinishOnPlayerWorker(const std::shared_ptr<WebRequest>& request, State& s, Player& player) {
    s.TakeTransfer();
    s.phase = Phase::Finishing;
    auto outcome = std::make_shared<std::pair<bool, std::string>>(false, std::string());
    player.RunOnWorker(
        [handler = s.download, outcome] {
            try {
                outcome->first = handler->Finish(outcome->second);
            } catch (const std::exception& e) {
                outcome->second = e.what();
            }
        },
        [request, state = &s, outcome] {
            if (state->phase != Phase::Finishing) return;  // aborted meanwhile
            ConcludeFinish(request, *state, outcome->first, outcome->second);
        });
}

// Runs the handler's `Finish` here and concludes the request with its outcome.
void FinishHere(const std::shared_ptr<WebRequest>& request, State& s) {
    std::string error;
    bool ok = false;
    try {
        ok = s.download->Finish(error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    ConcludeFinish(request, s, ok, std::move(error));
}

// Decides the outcome of a transfer that came back from the transfer thread.
void Finalize(const std::shared_ptr<WebRequest>& request, State& s, Player* player) {
    Transfer& t = *s.transfer;
    // The transfer came back under the runtime's lock: its thread is done with the handler.
    s.bodyHandedOver = true;
    s.responseCode = t.responseCode;
    if (t.code != CURLE_OK) {
        ConcludeFailedTransfer(request, s, t);
    } else if (s.responseCode >= 400) {
        ConcludeErrorStatus(request, s, t);
    } else if (t.handlerRefused) {
        Conclude(request, s, WebRequestResult::DataProcessingError, t.handlerError);
    } else if (!s.download) {
        Conclude(request, s, WebRequestResult::Success, {});
    } else if (t.finishedEarly) {
        ConcludeFinish(request, s, t.finishOk, std::move(t.finishError));
    } else if (s.download->FinishOnWorker() && player) {
        FinishOnPlayerWorker(request, s, *player);
    } else {
        FinishHere(request, s);
    }
}

}  // namespace

void detail::WebRuntime::Run() {
    std::vector<std::shared_ptr<Transfer>> add, remove, done;
    for (;;) {
        {
            std::lock_guard guard(_lock);
            if (_stop) return;
            add.swap(_toAdd);
            remove.swap(_toRemove);
        }
        for (auto& transfer : remove) {
            if (_running.erase(transfer->easy)) curl_multi_remove_handle(multi, transfer->easy);
        }
        remove.clear();
        for (auto& transfer : add) {
            if (transfer->cancelled) continue;
            if (CURLMcode code = curl_multi_add_handle(multi, transfer->easy); code != CURLM_OK) {
                transfer->code = CURLE_FAILED_INIT;
                std::snprintf(transfer->errorBuffer, sizeof transfer->errorBuffer,
                              "libcurl could not start the transfer: %s",
                              curl_multi_strerror(code));
                done.push_back(std::move(transfer));
                continue;
            }
            _running.emplace(transfer->easy, std::move(transfer));
        }
        add.clear();

        int running = 0;
        if (CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK)
            FailRunning(code, done);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            auto it = _running.find(message->easy_handle);
            if (it == _running.end()) continue;
            auto transfer = std::move(it->second);
            _running.erase(it);
            Transfer& t = *transfer;
            t.code = message->data.result;
            curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.responseCode);
            // An empty body of a good answer begins here, with the length it announced.
            if (t.code == CURLE_OK && t.responseCode < 400 && !t.begun) BeginBody(t);
            curl_multi_remove_handle(multi, t.easy);
            // The easy handle ends on the thread that ran it; its connection stays cached.
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
            // A good body whose handler finishes before the hand-over goes to the finishing
            // thread; the main thread sees it once `Finish` returned.
            if (t.code == CURLE_OK && t.responseCode < 400 && !t.handlerRefused && t.download &&
                t.download->FinishBeforeHandOver()) {
                {
                    std::lock_guard guard(_lock);
                    _toFinish.push_back(std::move(transfer));
                }
                _finishReady.notify_one();
                continue;
            }
            done.push_back(std::move(transfer));
        }
        HandBack(done);
        if (CURLMcode code = curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
            code != CURLM_OK) {
            // Without a working wait the set cannot make progress: its transfers fail now, and
            // the thread waits out the poll interval instead of spinning.
            FailRunning(code, done);
            HandBack(done);
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds / 10));
        }
    }
}

void detail::WebRuntime::FailRunning(CURLMcode code, std::vector<std::shared_ptr<Transfer>>& done) {
    for (auto& [easy, transfer] : _running) {
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        transfer->easy = nullptr;
        transfer->code = CURLE_FAILED_INIT;
        std::snprintf(transfer->errorBuffer, sizeof transfer->errorBuffer,
                      "libcurl transfer set failed: %s", curl_multi_strerror(code));
        done.push_back(std::move(transfer));
    }
    _running.clear();
}

void detail::WebRuntime::HandBack(std::vector<std::shared_ptr<Transfer>>& done) {
    if (done.empty()) return;
    {
        std::lock_guard guard(_lock);
        for (auto& transfer : done) {
            transfer->back = true;
            _finished.push_back(std::move(transfer));
        }
    }
    done.clear();
    _finishedReady.notify_all();
}

void detail::WebRuntime::RunFinishes() {
    std::vector<std::shared_ptr<Transfer>> done;
    for (;;) {
        std::shared_ptr<Transfer> transfer;
        {
            std::unique_lock lock(_lock);
            _finishReady.wait(lock, [&] { return _stop || !_toFinish.empty(); });
            if (_stop) return;
            transfer = std::move(_toFinish.front());
            _toFinish.pop_front();
        }
        Transfer& t = *transfer;
        // A transfer aborted meanwhile is not concluded from here: its handler is left as the
        // abort leaves it.
        if (!t.cancelled) {
            try {
                t.finishOk = t.download->Finish(t.finishError);
            } catch (const std::exception& e) {
                t.finishOk = false;
                t.finishError = e.what();
            }
            t.finishedEarly = true;
        }
        done.push_back(std::move(transfer));
        HandBack(done);
    }
}

void detail::WebRuntime::Collect() {
    std::vector<std::shared_ptr<Transfer>> finished;
    {
        std::unique_lock lock(_lock);
        // Stepped deterministically, a read of a local file completes in the frame that asked
        // for it, however long the frame's other work took: so a frame of a run is the same
        // frame whatever the run draws or writes. (A network transfer keeps its own pace.)
        if (player && !player->realTime()) {
            _finishedReady.wait_for(lock, kLocalReadWait, [&] {
                for (const auto& [transfer, entry] : active)
                    if (transfer->local && !transfer->back) return false;
                return true;
            });
        }
        finished.swap(_finished);
    }
    // Completion callbacks may start, abort or drop other requests: each finished transfer is
    // matched to its request again right before it completes.
    for (auto& transfer : finished) {
        auto it = active.find(transfer.get());
        if (it == active.end()) continue;  // aborted meanwhile
        // Stopped by an abort from another thread: the abort it posted concludes the request.
        if (transfer->cancelled) continue;
        auto [state, request] = std::move(it->second);
        active.erase(it);
        --g_inFlight;
        if (state->phase != Phase::InFlight || state->transfer != transfer) continue;
        Finalize(request, *state, player);
    }
    for (auto& [transfer, entry] : active) {
        const std::int64_t length = transfer->contentLength.load();
        if (entry.first->operation && length > 0) {
            entry.first->operation->SetProgress(
                std::min(1.0f, static_cast<float>(static_cast<double>(transfer->received.load()) /
                                                  static_cast<double>(length))));
        }
    }
}

namespace {

// Whether `address` reads a local file ("file:" in any letter case).
bool IsFileAddress(const std::string& address) {
    return address.size() >= 5 && EqualsIgnoreCase(std::string_view(address).substr(0, 5), "file:");
}

// The options every transfer has: the address, the callbacks, redirects, protocols, the
// peer checks and the time limits.
void SetTransferOptions(Transfer& t, const State& s, const std::string& address) {
    CURL* e = t.easy;
    void* user = static_cast<void*>(&t);
    SetOption(e, CURLOPT_URL, address.c_str());
    SetOption(e, CURLOPT_NOSIGNAL, 1L);
    SetOption(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    SetOption(e, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    if (s.hasUpload || s.hasForm) SetOption(e, CURLOPT_UPLOAD_BUFFERSIZE, kSendBufferSize);
    SetOption(e, CURLOPT_WRITEFUNCTION, &ReceiveBody);
    SetOption(e, CURLOPT_WRITEDATA, user);
    SetOption(e, CURLOPT_HEADERFUNCTION, &ReceiveHeader);
    SetOption(e, CURLOPT_HEADERDATA, user);
    SetOption(e, CURLOPT_FOLLOWLOCATION, 1L);
    SetOption(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    SetOption(e, CURLOPT_PROTOCOLS_STR, detail::TransferProtocols(s.protocols));
    SetOption(e, CURLOPT_REDIR_PROTOCOLS_STR, detail::RedirectProtocols());
    SetOption(e, CURLOPT_USERAGENT, kUserAgent);
    SetOption(e, CURLOPT_SSL_VERIFYPEER, 1L);
    SetOption(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (s.timeout > 0) SetOption(e, CURLOPT_TIMEOUT, static_cast<long>(s.timeout));
    if (s.stallTimeout > 0) {
        t.stallSeconds = s.stallTimeout;
        t.lastMove = std::chrono::steady_clock::now();
        SetOption(e, CURLOPT_XFERINFOFUNCTION, &WatchStall);
        SetOption(e, CURLOPT_XFERINFODATA, user);
        SetOption(e, CURLOPT_NOPROGRESS, 0L);
    }
}

// The certificate authorities to trust, and the request's own certificate handler.
void SetTrustOptions(Transfer& t, const State& s) {
    CURL* e = t.easy;
    const std::string& ca = !s.caFile.empty() ? s.caFile : DefaultCaFileSetting();
    if (!ca.empty()) SetOption(e, CURLOPT_CAINFO, ca.c_str());
    if (!s.certificate) return;
    t.certificate = s.certificate;
    SetOption(e, CURLOPT_SSL_CTX_FUNCTION, &SetUpTlsContext);
    SetOption(e, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&t));
    // The handler decides for its own connections only: it sees every handshake of this
    // request, and no other request reuses a connection or session it accepted.
    SetOption(e, CURLOPT_FRESH_CONNECT, 1L);
    SetOption(e, CURLOPT_FORBID_REUSE, 1L);
    SetOption(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
}

// The caller's headers; returns whether they name a "Content-Type".
bool AddRequestHeaders(Transfer& t, const State& s) {
    bool userContentType = false;
    for (const auto& [name, value] : s.headers) {
        if (EqualsIgnoreCase(name, "Content-Type")) userContentType = true;
        // "Name;" sends a header with an empty value; "Name:" would remove it.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    return userContentType;
}

// A multipart form body, from the request's parts.
void SetFormBody(Transfer& t, const State& s) {
    t.mime = curl_mime_init(t.easy);
    for (const FormPart& part : s.form.parts()) {
        curl_mimepart* p = curl_mime_addpart(t.mime);
        curl_mime_name(p, part.name.c_str());
        curl_mime_data(p, reinterpret_cast<const char*>(part.data.data()), part.data.size());
        if (!part.fileName.empty()) curl_mime_filename(p, part.fileName.c_str());
        if (!part.contentType.empty()) curl_mime_type(p, part.contentType.c_str());
    }
    SetOption(t.easy, CURLOPT_MIMEPOST, t.mime);
}

// The upload bytes as the body, sent from the transfer's own copy.
void SetUploadBody(Transfer& t, const State& s, bool userContentType) {
    static const char kEmpty[] = "";
    t.upload = s.upload;
    t.hasUpload = true;
    SetOption(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.upload.size()));
    SetOption(t.easy, CURLOPT_POSTFIELDS,
              t.upload.empty() ? kEmpty : reinterpret_cast<const char*>(t.upload.data()));
    if (!userContentType) {
        // libcurl would announce a form body otherwise.
        std::string line =
            s.uploadType.empty() ? std::string("Content-Type:") : "Content-Type: " + s.uploadType;
        t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
}

// The method, and for methods other than GET and HEAD the body.
void SetMethodAndBody(Transfer& t, const State& s, bool userContentType) {
    CURL* e = t.easy;
    const bool hasBody = s.hasUpload || s.hasForm;
    if (s.method == "GET") {
        SetOption(e, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (s.method == "HEAD") {
        SetOption(e, CURLOPT_NOBODY, 1L);
        return;
    }
    if (s.method == "POST" || hasBody) SetOption(e, CURLOPT_POST, 1L);
    if (s.method != "POST") SetOption(e, CURLOPT_CUSTOMREQUEST, s.method.c_str());
    if (s.hasForm) {
        SetFormBody(t, s);
    } else if (s.method == "POST" || s.hasUpload) {
        SetUploadBody(t, s, userContentType);
    }
    // No "Expect: 100-continue" round trip before the body.
    t.headerList = curl_slist_append(t.headerList, "Expect:");
}

}  // namespace

// WebRequest ----------------------------------------------------------------------------------

WebRequest::WebRequest(std::string url, std::string method) : _s(std::make_unique<State>()) {
    _s->url = std::move(url);
    _s->method = std::move(method);
}

WebRequest::~WebRequest() = default;

std::shared_ptr<WebRequest> WebRequest::Create(std::string url, std::string method) {
    return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), std::move(method)));
}

int WebRequest::InFlight() {
    return g_inFlight.load();
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    auto request = Create(std::move(url), "GET");
    request->SetDownloadHandler(std::make_shared<DownloadHandlerBuffer>());
    return request;
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::vector<std::uint8_t> body,
                                             std::string contentType) {
    auto request = Create(std::move(url), "POST");
    request->SetUploadData(std::move(body), std::move(contentType));
    request->SetDownloadHandler(std::make_shared<DownloadHandlerBuffer>());
    return request;
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url) {
    auto request = Create(std::move(url), "POST");
    request->SetDownloadHandler(std::make_shared<DownloadHandlerBuffer>());
    return request;
}

std::shared_ptr<WebRequest> WebRequest::PostForm(
    std::string url, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body = EncodeFormFields(fields);
    return Post(std::move(url), std::vector<std::uint8_t>(body.begin(), body.end()),
                "application/x-www-form-urlencoded");
}

std::shared_ptr<WebRequest> WebRequest::PostMultipart(std::string url, MultipartForm form) {
    auto request = Create(std::move(url), "POST");
    request->SetMultipartForm(std::move(form));
    request->SetDownloadHandler(std::make_shared<DownloadHandlerBuffer>());
    return request;
}

const std::string& WebRequest::url() const {
    return _s->url;
}

void WebRequest::SetUrl(std::string url) {
    _s->RequireUnsent();
    _s->url = std::move(url);
}

const std::string& WebRequest::method() const {
    return _s->method;
}

void WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
    _s->RequireUnsent();
    if (name.empty()) throw ArgumentError("a request header needs a name");
    auto breaks = [](const std::string& s) { return s.find_first_of("\r\n") != s.npos; };
    if (breaks(name) || breaks(value) || name.find(':') != name.npos)
        throw ArgumentError("invalid request header: " + name);
    for (auto& [n, v] : _s->headers) {
        if (EqualsIgnoreCase(n, name)) {
            v = value;
            return;
        }
    }
    _s->headers.emplace_back(name, value);
}

std::string WebRequest::GetRequestHeader(const std::string& name) const {
    for (const auto& [n, v] : _s->headers) {
        if (EqualsIgnoreCase(n, name)) return v;
    }
    return {};
}

void WebRequest::SetUploadData(std::vector<std::uint8_t> bytes, std::string contentType) {
    _s->RequireUnsent();
    _s->upload = std::move(bytes);
    _s->uploadType = std::move(contentType);
    _s->hasUpload = true;
    _s->form = {};
    _s->hasForm = false;
}

void WebRequest::SetMultipartForm(MultipartForm form) {
    _s->RequireUnsent();
    _s->form = std::move(form);
    _s->hasForm = true;
    _s->upload.clear();
    _s->uploadType.clear();
    _s->hasUpload = false;
}

void WebRequest::SetDownloadHandler(std::shared_ptr<DownloadHandler> handler) {
    _s->RequireUnsent();
    _s->download = std::move(handler);
}

const std::shared_ptr<DownloadHandler>& WebRequest::downloadHandler() const {
    return _s->download;
}

void WebRequest::SetCertificateHandler(std::shared_ptr<CertificateHandler> handler) {
    _s->RequireUnsent();
    _s->certificate = std::move(handler);
}

const std::shared_ptr<CertificateHandler>& WebRequest::certificateHandler() const {
    return _s->certificate;
}

void WebRequest::SetTimeout(int seconds) {
    _s->RequireUnsent();
    _s->timeout = seconds > 0 ? seconds : 0;
}

int WebRequest::timeout() const {
    return _s->timeout;
}

void WebRequest::SetStallTimeout(int seconds) {
    _s->RequireUnsent();
    _s->stallTimeout = seconds > 0 ? seconds : 0;
}

int WebRequest::stallTimeout() const {
    return _s->stallTimeout;
}

void WebRequest::SetCaFile(std::string path) {
    _s->RequireUnsent();
    _s->caFile = std::move(path);
}

void WebRequest::SetAllowedProtocols(WebProtocols protocols) {
    _s->RequireUnsent();
    _s->protocols = protocols;
}

WebProtocols WebRequest::allowedProtocols() const {
    return _s->protocols;
}

const std::string& WebRequest::caFile() const {
    return _s->caFile;
}

void WebRequest::SetDefaultCaFile(std::string path) {
    DefaultCaFileSetting() = std::move(path);
}

const std::string& WebRequest::DefaultCaFile() {
    return DefaultCaFileSetting();
}

std::shared_ptr<WebRequestAsyncOperation> WebRequest::Send() {
    State& s = *_s;
    s.RequireUnsent();
    auto runtime = WebRuntime::ForCurrentPlayer();
    InitCurl();
    auto transfer = std::make_shared<Transfer>();
    Transfer& t = *transfer;
    t.easy = curl_easy_init();
    if (!t.easy) throw Error("libcurl could not create a transfer");
    const std::string address = detail::TransferAddress(s.url, s.protocols);
    t.local = IsFileAddress(address);
    SetTransferOptions(t, s, address);
    SetTrustOptions(t, s);
    const bool userContentType = AddRequestHeaders(t, s);
    SetMethodAndBody(t, s, userContentType);
    if (t.headerList) SetOption(t.easy, CURLOPT_HTTPHEADER, t.headerList);
    t.download = s.download;

    s.operation = std::make_shared<WebRequestAsyncOperation>();
    s.operation->_request = weak_from_this();
    s.runtime = runtime;
    s.transfer = std::move(transfer);
    s.phase = Phase::InFlight;
    runtime->Add(shared_from_this(), s);
    return s.operation;
}

namespace {

// Whether `s` is called from a thread other than its player's (a download handler's hook on the
// transfer thread, say). Such a call stops the transfer at once and leaves the rest to the main
// thread, which alone concludes requests and completes their operations.
bool OffMainThread(const State& s, WebRuntime*& runtime) {
    if (s.phase != Phase::InFlight && s.phase != Phase::Finishing) return false;
    auto shared = s.runtime.lock();
    runtime = shared.get();
    return shared && std::this_thread::get_id() != shared->mainThread;
}

}  // namespace

void WebRequest::Abort() {
    State& s = *_s;
    if (WebRuntime* runtime = nullptr; OffMainThread(s, runtime)) {
        if (s.transfer) s.transfer->cancelled = true;
        runtime->player->Post([keep = shared_from_this()] { keep->Abort(); });
        return;
    }
    if (s.phase == Phase::InFlight) {
        std::shared_ptr<WebRequest> keep;
        if (auto runtime = s.runtime.lock()) keep = runtime->Detach(s);
        if (!keep) keep = shared_from_this();
        Conclude(keep, s, WebRequestResult::ConnectionError, "Request aborted");
    } else if (s.phase == Phase::Finishing) {
        Conclude(shared_from_this(), s, WebRequestResult::ConnectionError, "Request aborted");
    }
}

void WebRequest::Dispose() {
    if (WebRuntime* runtime = nullptr; OffMainThread(*_s, runtime)) {
        if (_s->transfer) _s->transfer->cancelled = true;
        runtime->player->Post([keep = shared_from_this()] { keep->Dispose(); });
        return;
    }
    Abort();
    _s->ReleaseAll();
}

const std::shared_ptr<WebRequestAsyncOperation>& WebRequest::operation() const {
    return _s->operation;
}

bool WebRequest::isDone() const {
    return _s->phase == Phase::Done ||
           (_s->phase == Phase::Disposed && _s->result != WebRequestResult::InProgress);
}

WebRequestResult WebRequest::result() const {
    return _s->result;
}

const std::string& WebRequest::error() const {
    return _s->error;
}

long WebRequest::responseCode() const {
    return _s->responseCode;
}

float WebRequest::downloadProgress() const {
    if (isDone()) return 1.0f;
    const std::int64_t length =
        _s->transfer ? _s->transfer->contentLength.load() : _s->contentLength;
    if (length <= 0) return 0.0f;
    return std::min(1.0f, static_cast<float>(static_cast<double>(downloadedBytes()) /
                                             static_cast<double>(length)));
}

std::uint64_t WebRequest::downloadedBytes() const {
    return _s->transfer ? _s->transfer->received.load() : _s->received;
}

std::string WebRequest::GetResponseHeader(const std::string& name) const {
    auto find = [&](const Headers& headers) -> std::string {
        for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
            if (EqualsIgnoreCase(it->first, name)) return it->second;
        }
        return {};
    };
    if (const auto& transfer = _s->transfer) {
        std::lock_guard guard(transfer->headerLock);
        return find(transfer->responseHeaders);
    }
    return find(_s->responseHeaders);
}

std::span<const std::uint8_t> WebRequest::data() const {
    // A handler finishing on a worker is still the worker's until the request is done.
    if (!_s->download || !_s->bodyHandedOver || _s->phase == Phase::Finishing) return {};
    return _s->download->data();
}

std::string WebRequest::text() const {
    return DecodeText(data(), detail::CharsetOf(GetResponseHeader("Content-Type")));
}

}  // namespace Engine
