// Web requests on the libcurl multi interface. Each player gets one multi handle, pumped without
// blocking in the player's completion phase; the hook that pumps it owns it, so it ends with the
// player. Transfers share the multi handle's connection cache, so requests to the same server
// reuse their connections.

#include "platform/engine/web/web_request.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include "platform/engine/errors.h"
#include "platform/engine/player.h"
#include "platform/engine/web/response_headers.h"

namespace Engine {

namespace {

// Large reads keep loopback and fast links from being limited by the number of callbacks: about
// 1.9 GB/s at libcurl's default of 16 KiB against 4 GB/s at 512 KiB on loopback.
constexpr long kReceiveBufferSize = 512 * 1024;
// Bodies are sent in pieces of this size.
constexpr long kSendBufferSize = 512 * 1024;
constexpr long kMaxRedirects = 32;
// Longest time one pump keeps reading while data keeps arriving (non-blocking reads only).
constexpr auto kPumpBudget = std::chrono::milliseconds(2);
constexpr const char* kUserAgent = "Corvane/0.1";

std::string& DefaultCaFileSetting() {
    static std::string path;
    return path;
}

void InitCurl() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) throw Error("libcurl could not be initialised");
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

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

}  // namespace

namespace detail {
class WebRuntime;
}

struct WebRequest::State {
    // What the caller configured.
    std::string url;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> upload;
    std::string uploadType;
    bool hasUpload = false;
    MultipartForm form;
    bool hasForm = false;
    std::shared_ptr<DownloadHandler> download;
    std::shared_ptr<CertificateHandler> certificate;
    int timeout = 0;
    std::string caFile;
    WebProtocols protocols = WebProtocols::Network;

    // The transfer.
    Phase phase = Phase::Created;
    std::shared_ptr<WebRequestAsyncOperation> operation;
    std::weak_ptr<detail::WebRuntime> runtime;
    detail::WebRuntime* pump = nullptr;  // the runtime while in flight
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The outcome.
    WebRequestResult result = WebRequestResult::InProgress;
    std::string error;
    long responseCode = 0;
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> responseHeaders;
    std::uint64_t received = 0;
    std::int64_t contentLength = -1;
    bool begun = false;
    bool handlerRefused = false;
    std::string handlerError;
    bool certificateRefused = false;
    std::string certificateReason;
    // Abort and Dispose from inside a transfer callback are carried out once libcurl returns.
    bool inCallback = false;
    bool abortRequested = false;
    bool disposeRequested = false;

    void ReleaseTransfer() {
        if (easy) curl_easy_cleanup(easy);
        easy = nullptr;
        if (headerList) curl_slist_free_all(headerList);
        headerList = nullptr;
        if (mime) curl_mime_free(mime);
        mime = nullptr;
        pump = nullptr;
    }

    /// Releases everything but the outcome.
    void ReleaseAll() {
        ReleaseTransfer();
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

/// The multi handle of one player and the requests in flight on it.
class WebRuntime {
public:
    explicit WebRuntime(Player* player) : player(player) {
        multi = curl_multi_init();
        if (!multi) throw Error("libcurl could not create a transfer set");
    }

    ~WebRuntime() {
        // The player is gone: nothing can observe a completion any more, so the requests still
        // in flight are only marked aborted.
        auto requests = std::move(active);
        for (auto& [state, request] : requests) {
            curl_multi_remove_handle(multi, state->easy);
            state->ReleaseTransfer();
            state->phase = Phase::Done;
            state->result = WebRequestResult::ConnectionError;
            state->error = "Request aborted";
        }
        curl_multi_cleanup(multi);
    }

    static std::shared_ptr<WebRuntime> ForCurrentPlayer() {
        static std::weak_ptr<WebRuntime> current;
        Player* player = Player::Current();
        if (!player) throw InvalidOperationError("a web request needs a running player");
        auto runtime = current.lock();
        if (runtime && runtime->player == player) return runtime;
        runtime = std::make_shared<WebRuntime>(player);
        // The hook owns the runtime, so it lives exactly as long as the player's hooks.
        player->AddHook(FramePhase::AsyncCompletion, [runtime] { runtime->Pump(); });
        current = runtime;
        return runtime;
    }

    void Add(const std::shared_ptr<WebRequest>& request, WebRequest::State& state) {
        if (CURLMcode code = curl_multi_add_handle(multi, state.easy); code != CURLM_OK)
            throw Error(std::string("libcurl could not start the transfer: ") +
                        curl_multi_strerror(code));
        state.pump = this;
        active.emplace(&state, request);
    }

    /// Takes a request out of the transfer set; returns the reference that kept it in flight.
    std::shared_ptr<WebRequest> Detach(WebRequest::State& state) {
        auto it = active.find(&state);
        if (it == active.end()) return {};
        auto request = std::move(it->second);
        active.erase(it);
        curl_multi_remove_handle(multi, state.easy);
        return request;
    }

    void Pump();

    Player* player;
    CURLM* multi = nullptr;
    std::unordered_map<WebRequest::State*, std::shared_ptr<WebRequest>> active;
    std::uint64_t receivedTotal = 0;

private:
    void CollectFinished();
    /// Bytes received in total plus bytes sent by the requests in flight.
    std::uint64_t Moved() const;
};

}  // namespace detail

namespace {

using detail::WebRuntime;
using State = WebRequest::State;

void BeginBody(State& s) {
    s.begun = true;
    curl_off_t length = -1;
    if (s.easy) curl_easy_getinfo(s.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    s.contentLength = length;
    if (!s.download) return;
    try {
        s.download->Begin(length);
    } catch (const std::exception& e) {
        s.handlerRefused = true;
        s.handlerError = e.what();
    }
}

// Marks the state as running a transfer callback for the scope's duration.
class CallbackScope {
public:
    explicit CallbackScope(State& s) : _s(s) { _s.inCallback = true; }
    ~CallbackScope() { _s.inCallback = false; }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    State& _s;
};

std::size_t ReceiveBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& s = *static_cast<State*>(user);
    const std::size_t length = size * count;
    CallbackScope scope(s);
    if (!s.begun) BeginBody(s);
    if (s.handlerRefused || s.abortRequested) return 0;
    s.received += length;
    if (s.pump) s.pump->receivedTotal += length;
    if (auto handler = s.download) {
        try {
            if (!handler->Receive({reinterpret_cast<const std::uint8_t*>(data), length})) {
                s.handlerRefused = true;
                s.handlerError = handler->FailureText();
                return 0;
            }
        } catch (const std::exception& e) {
            s.handlerRefused = true;
            s.handlerError = e.what();
            return 0;
        }
        if (s.abortRequested) return 0;
    }
    if (s.operation && s.contentLength > 0) {
        s.operation->SetProgress(
            std::min(1.0f, static_cast<float>(static_cast<double>(s.received) / s.contentLength)));
    }
    return length;
}

std::size_t ReceiveHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& s = *static_cast<State*>(user);
    const std::size_t length = size * count;
    if (s.abortRequested) return 0;
    detail::HeaderLine line = detail::ReadHeaderLine(std::string_view(data, length));
    if (line.kind == detail::HeaderLine::Kind::Status) {
        // A new response (after a redirect or an interim 100): its headers replace the last.
        s.statusLine = std::move(line.value);
        s.responseHeaders.clear();
    } else if (line.kind == detail::HeaderLine::Kind::Field) {
        s.responseHeaders.emplace_back(std::move(line.name), std::move(line.value));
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
    auto& s = *static_cast<State*>(user);
    CertificateChain chain;
    char* effective = nullptr;
    if (s.easy && curl_easy_getinfo(s.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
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
    bool accepted = false;
    if (auto handler = s.certificate) {
        CallbackScope scope(s);
        accepted = handler->Validate(chain);
    }
    if (accepted && !s.abortRequested) {
        X509_STORE_CTX_set_error(context, X509_V_OK);
        return 1;
    }
    s.certificateRefused = true;
    s.certificateReason = chain.failureReason.empty()
                              ? "the certificate handler refused the certificate"
                              : chain.failureReason;
    X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

CURLcode SetUpTlsContext(CURL*, void* context, void* user) {
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(context), VerifyWithHandler, user);
    return CURLE_OK;
}

std::string StatusText(const State& s) {
    if (!s.statusLine.empty()) return s.statusLine;
    return "HTTP error " + std::to_string(s.responseCode);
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
    s.ReleaseTransfer();
    s.phase = Phase::Done;
    s.result = result;
    s.error = std::move(error);
    if (s.operation) s.operation->Complete();
}

// Decides the outcome of a transfer that libcurl reports finished with `code`.
void Finalize(const std::shared_ptr<WebRequest>& request, State& s, CURLcode code, Player* player) {
    curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &s.responseCode);
    if (s.abortRequested) {
        Conclude(request, s, WebRequestResult::ConnectionError, "Request aborted");
        if (s.disposeRequested) s.ReleaseAll();
        return;
    }
    if (code != CURLE_OK) {
        if (s.handlerRefused) {
            Conclude(request, s, WebRequestResult::DataProcessingError, s.handlerError);
        } else if (s.certificateRefused) {
            Conclude(request, s, WebRequestResult::ConnectionError,
                     "SSL certificate problem: " + s.certificateReason);
        } else {
            std::string text = s.errorBuffer[0] ? std::string(s.errorBuffer)
                                                : std::string(curl_easy_strerror(code));
            Conclude(request, s, WebRequestResult::ConnectionError, std::move(text));
        }
        return;
    }
    if (s.responseCode >= 400) {
        Conclude(request, s, WebRequestResult::ProtocolError, StatusText(s));
        return;
    }
    if (!s.begun) BeginBody(s);
    if (s.handlerRefused) {
        Conclude(request, s, WebRequestResult::DataProcessingError, s.handlerError);
        return;
    }
    if (!s.download) {
        Conclude(request, s, WebRequestResult::Success, {});
        return;
    }
    if (s.download->FinishOnWorker() && player) {
        s.ReleaseTransfer();
        s.phase = Phase::Finishing;
        auto outcome = std::make_shared<std::pair<bool, std::string>>(false, std::string());
        player->RunOnWorker(
            [handler = s.download, outcome] {
                try {
                    outcome->first = handler->Finish(outcome->second);
                } catch (const std::exception& e) {
                    outcome->second = e.what();
                }
            },
            [request, state = &s, outcome] {
                if (state->phase != Phase::Finishing) return;  // aborted meanwhile
                if (outcome->first) {
                    Conclude(request, *state, WebRequestResult::Success, {});
                } else {
                    Conclude(request, *state, WebRequestResult::DataProcessingError,
                             outcome->second.empty() ? "Failed to process the received data"
                                                     : outcome->second);
                }
            });
        return;
    }
    std::string error;
    bool ok = false;
    try {
        ok = s.download->Finish(error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (ok) {
        Conclude(request, s, WebRequestResult::Success, {});
    } else {
        Conclude(request, s, WebRequestResult::DataProcessingError,
                 error.empty() ? "Failed to process the received data" : error);
    }
}

}  // namespace

void detail::WebRuntime::Pump() {
    if (active.empty()) return;
    const auto start = std::chrono::steady_clock::now();
    // Keep going while bytes move in either direction, within the budget.
    for (std::uint64_t before = Moved();;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        CollectFinished();
        const std::uint64_t now = Moved();
        if (active.empty() || now == before ||
            std::chrono::steady_clock::now() - start >= kPumpBudget)
            break;
        before = now;
    }
}

std::uint64_t detail::WebRuntime::Moved() const {
    std::uint64_t moved = receivedTotal;
    for (const auto& [state, request] : active) {
        curl_off_t sent = 0;
        if (state->hasUpload || state->hasForm)
            curl_easy_getinfo(state->easy, CURLINFO_SIZE_UPLOAD_T, &sent);
        moved += static_cast<std::uint64_t>(sent);
    }
    return moved;
}

void detail::WebRuntime::CollectFinished() {
    // Take every finished transfer out first: completion callbacks may start, abort or drop
    // other requests.
    struct Finished {
        std::shared_ptr<WebRequest> request;
        State* state;
        CURLcode code;
    };
    std::vector<Finished> finished;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        State* state = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &state);
        auto it = active.find(state);
        if (it == active.end()) continue;
        finished.push_back({it->second, state, message->data.result});
    }
    for (auto& [request, state, code] : finished) {
        if (state->phase != Phase::InFlight || state->pump != this) continue;
        Detach(*state);
        Finalize(request, *state, code, player);
    }
}

// WebRequest ----------------------------------------------------------------------------------

WebRequest::WebRequest(std::string url, std::string method) : _s(std::make_unique<State>()) {
    _s->url = std::move(url);
    _s->method = std::move(method);
}

WebRequest::~WebRequest() {
    // In flight only when its player is already gone (the runtime holds sent requests).
    _s->ReleaseTransfer();
}

std::shared_ptr<WebRequest> WebRequest::Create(std::string url, std::string method) {
    return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), std::move(method)));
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
    s.easy = curl_easy_init();
    if (!s.easy) throw Error("libcurl could not create a transfer");
    try {
        CURL* e = s.easy;
        SetOption(e, CURLOPT_URL, detail::TransferAddress(s.url, s.protocols).c_str());
        SetOption(e, CURLOPT_PRIVATE, static_cast<void*>(&s));
        SetOption(e, CURLOPT_NOSIGNAL, 1L);
        SetOption(e, CURLOPT_ERRORBUFFER, s.errorBuffer);
        SetOption(e, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
        if (s.hasUpload || s.hasForm) SetOption(e, CURLOPT_UPLOAD_BUFFERSIZE, kSendBufferSize);
        SetOption(e, CURLOPT_WRITEFUNCTION, &ReceiveBody);
        SetOption(e, CURLOPT_WRITEDATA, static_cast<void*>(&s));
        SetOption(e, CURLOPT_HEADERFUNCTION, &ReceiveHeader);
        SetOption(e, CURLOPT_HEADERDATA, static_cast<void*>(&s));
        SetOption(e, CURLOPT_FOLLOWLOCATION, 1L);
        SetOption(e, CURLOPT_MAXREDIRS, kMaxRedirects);
        SetOption(e, CURLOPT_PROTOCOLS_STR, detail::TransferProtocols(s.protocols));
        SetOption(e, CURLOPT_REDIR_PROTOCOLS_STR, detail::RedirectProtocols());
        SetOption(e, CURLOPT_USERAGENT, kUserAgent);
        SetOption(e, CURLOPT_SSL_VERIFYPEER, 1L);
        SetOption(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (s.timeout > 0) SetOption(e, CURLOPT_TIMEOUT, static_cast<long>(s.timeout));
        const std::string& ca = !s.caFile.empty() ? s.caFile : DefaultCaFileSetting();
        if (!ca.empty()) SetOption(e, CURLOPT_CAINFO, ca.c_str());
        if (s.certificate) {
            SetOption(e, CURLOPT_SSL_CTX_FUNCTION, &SetUpTlsContext);
            SetOption(e, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&s));
            // The handler decides for its own connections only: it sees every handshake of this
            // request, and no other request reuses a connection or session it accepted.
            SetOption(e, CURLOPT_FRESH_CONNECT, 1L);
            SetOption(e, CURLOPT_FORBID_REUSE, 1L);
            SetOption(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        }

        bool userContentType = false;
        for (const auto& [name, value] : s.headers) {
            if (EqualsIgnoreCase(name, "Content-Type")) userContentType = true;
            // "Name;" sends a header with an empty value; "Name:" would remove it.
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            s.headerList = curl_slist_append(s.headerList, line.c_str());
        }

        const bool hasBody = s.hasUpload || s.hasForm;
        if (s.method == "GET") {
            SetOption(e, CURLOPT_HTTPGET, 1L);
        } else if (s.method == "HEAD") {
            SetOption(e, CURLOPT_NOBODY, 1L);
        } else {
            if (s.method == "POST" || hasBody) SetOption(e, CURLOPT_POST, 1L);
            if (s.method != "POST") SetOption(e, CURLOPT_CUSTOMREQUEST, s.method.c_str());
            if (s.hasForm) {
                s.mime = curl_mime_init(e);
                for (const FormPart& part : s.form.parts()) {
                    curl_mimepart* p = curl_mime_addpart(s.mime);
                    curl_mime_name(p, part.name.c_str());
                    curl_mime_data(p, reinterpret_cast<const char*>(part.data.data()),
                                   part.data.size());
                    if (!part.fileName.empty()) curl_mime_filename(p, part.fileName.c_str());
                    if (!part.contentType.empty()) curl_mime_type(p, part.contentType.c_str());
                }
                SetOption(e, CURLOPT_MIMEPOST, s.mime);
            } else if (s.method == "POST" || s.hasUpload) {
                static const char kEmpty[] = "";
                SetOption(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.upload.size()));
                SetOption(
                    e, CURLOPT_POSTFIELDS,
                    s.upload.empty() ? kEmpty : reinterpret_cast<const char*>(s.upload.data()));
                if (!userContentType) {
                    // libcurl would announce a form body otherwise.
                    std::string line = s.uploadType.empty() ? std::string("Content-Type:")
                                                            : "Content-Type: " + s.uploadType;
                    s.headerList = curl_slist_append(s.headerList, line.c_str());
                }
            }
            // No "Expect: 100-continue" round trip before the body.
            s.headerList = curl_slist_append(s.headerList, "Expect:");
        }
        if (s.headerList) SetOption(e, CURLOPT_HTTPHEADER, s.headerList);

        s.operation = std::make_shared<WebRequestAsyncOperation>();
        s.operation->_request = weak_from_this();
        s.runtime = runtime;
        runtime->Add(shared_from_this(), s);
    } catch (...) {
        s.ReleaseTransfer();
        s.operation.reset();
        throw;
    }
    s.phase = Phase::InFlight;
    return s.operation;
}

void WebRequest::Abort() {
    State& s = *_s;
    if (s.inCallback) {
        s.abortRequested = true;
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
    State& s = *_s;
    if (s.inCallback) {
        s.abortRequested = true;
        s.disposeRequested = true;
        return;
    }
    Abort();
    s.ReleaseAll();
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
    if (_s->contentLength <= 0) return 0.0f;
    return std::min(1.0f, static_cast<float>(static_cast<double>(_s->received) /
                                             static_cast<double>(_s->contentLength)));
}

std::uint64_t WebRequest::downloadedBytes() const {
    return _s->received;
}

std::string WebRequest::GetResponseHeader(const std::string& name) const {
    for (auto it = _s->responseHeaders.rbegin(); it != _s->responseHeaders.rend(); ++it) {
        if (EqualsIgnoreCase(it->first, name)) return it->second;
    }
    return {};
}

std::span<const std::uint8_t> WebRequest::data() const {
    return _s->download ? _s->download->data() : std::span<const std::uint8_t>();
}

std::string WebRequest::text() const {
    return DecodeText(data(), detail::CharsetOf(GetResponseHeader("Content-Type")));
}

}  // namespace Engine
