/*
 * Turns a call on the network component into a web request and a coroutine that sends it, waits
 * for it and reports to one of two callbacks. Null requests, scrambler errors and unusable upload
 * files raise out of the public method itself, whereas a request that was sent and failed is
 * logged and reported through `fail`. The coroutine holds the request in a lease until the
 * callback has returned, so bytes handed to a callback by reference are valid only during that
 * call.
 */
#include "corvane/net/network.h"

#include "corvane/foundation/chief.h"
#include "corvane/foundation/file_util.h"
#include "corvane/net/net_work_certificate_handler.h"
#include "corvane/net/net_work_encryption.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/errors.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/web/asset_download_handlers.h"
#include "platform/engine/web/web_request.h"

namespace Corvane {

namespace {

using Engine::WebRequest;
using Engine::WebRequestResult;

// Releases a request when its routine ends, however it ends: after the callback, or when the
// routine is stopped with its component (which also aborts a request still in flight, so that
// nothing of it is ever reported).
class RequestLease {
public:
    // The coroutines pass a copy of their pointer, because they go on using `request` next to the
    // lease.
    explicit RequestLease(std::shared_ptr<WebRequest> request) : _request(std::move(request)) {}
    ~RequestLease() {
        if (_request) _request->Dispose();
    }
    // A copied lease would dispose the same request a second time, possibly while the first holder
    // still waits for it.
    RequestLease(const RequestLease&) = delete;
    RequestLease& operator=(const RequestLease&) = delete;

private:
    std::shared_ptr<WebRequest> _request;
};

bool Succeeded(const WebRequest& request) {
    return request.result() == WebRequestResult::Success;
}

// A web address gets the time-out and the hook of the table; anything else is a local file.
void PrepareForAddress(WebRequest& request, const std::string& uri, int timeout) {
    // One test covers both schemes, since "https" also begins with "http"; the hook then skips the
    // plain http addresses by itself.
    if (!uri.starts_with("http")) return;
    request.SetTimeout(timeout);
    NetWorkCertificateHandler::Init(request);
}

std::string FileNameOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    // For "a/b.png" the slash is at 1, so the name is the text from 2 on, "b.png". A path without
    // a slash is the name already.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ContentTypeOf(const std::string& fileName) {
    std::size_t dot = fileName.rfind('.');
    // The extension keeps its dot and starts at the last one, so "a.b.png" gives ".png". The
    // comparison is case-sensitive: "a.PNG", like a name without a dot, ends up as
    // "application/octet-stream".
    std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
    if (extension == ".jpg") return "image/jpeg";
    if (extension == ".png") return "image/png";
    return "application/octet-stream";
}

}  // namespace

Engine::Ref<Network> Network::SharedNetwork() {
    // `_shared` is a plain pointer that owns nothing, so it is tested before a reference is made
    // from it; when the component is gone, the code below builds a new one.
    if (Engine::Object::IsAlive(_shared)) return Engine::RefTo(_shared);
    if (!Engine::Player::Current()) return {};
    auto go = Engine::GameObject::Create("Network");
    // Routines run on this object, so it has to outlast the scene in which it happened to be
    // created.
    Engine::GameObject::DontDestroyOnLoad(go);
    auto network = go->AddComponent<Network>();
    _shared = network.get();
    return network;
}

void Network::OnDestroy() {
    // The comparison matters when another instance is already registered: destroying this one must
    // not unregister that one.
    if (_shared == this) _shared = nullptr;
}

void Network::Post(const std::string& uri, const std::optional<std::string>& postData,
                   TextCallback success, TextCallback fail, int timeout, bool enableEncryption) {
    std::shared_ptr<WebRequest> request;
    // An empty text still counts as post data and goes out as an empty body with the JSON content
    // type; only an absent one takes the bare form below.
    if (postData) {
        std::vector<std::uint8_t> body;
        if (enableEncryption && encryption) {
            // When the scrambler yields nothing, `body` stays empty; the readable text is not sent
            // in its place.
            if (auto scrambled = encryption->GetBytes(*postData)) body = std::move(*scrambled);
        } else {
            body.assign(postData->begin(), postData->end());
        }
        request = WebRequest::Post(uri, std::move(body), "application/json");
    } else {
        request = WebRequest::Post(uri);
    }
    // Zero and negative values both select the default: with `requestTimeout` at 60, a `timeout`
    // of 0 or -5 gives 60, and 5 gives 5.
    request->SetTimeout(timeout > 0 ? timeout : requestTimeout);
    NetWorkCertificateHandler::Init(*request);
    // The request moves into the coroutine's own parameter, so everything that prepares it has to
    // come before this line.
    StartRoutine(SendRequest(std::move(request), std::move(success), std::move(fail)));
}

void Network::Send(std::shared_ptr<WebRequest> request, TextCallback success, TextCallback fail) {
    // `SendRequest` dereferences the pointer without a test of its own, so a null has to be
    // stopped here.
    if (!request) throw Engine::ArgumentNullError("request");
    StartRoutine(SendRequest(std::move(request), std::move(success), std::move(fail)));
}

void Network::Load(const std::string& uri, BytesCallback success, TextCallback fail) {
    auto request = WebRequest::Get(uri);
    PrepareForAddress(*request, uri, requestTimeout);
    StartRoutine(LoadRequest(std::move(request), std::move(success), std::move(fail)));
}

void Network::LoadInstalled(const std::string& address, BytesCallback success, TextCallback fail) {
    auto request = WebRequest::Get(address);
    // This is the only difference from `Load` by address, and it must be set before the routine
    // sends the request.
    request->SetAllowedProtocols(Engine::WebProtocols::NetworkAndFile);
    PrepareForAddress(*request, address, requestTimeout);
    StartRoutine(LoadRequest(std::move(request), std::move(success), std::move(fail)));
}

void Network::Load(std::shared_ptr<WebRequest> request, BytesCallback success, TextCallback fail) {
    if (!request) throw Engine::ArgumentNullError("request");
    // A request made by the caller may carry some other download handler than a byte buffer;
    // `LoadRequest` allows for that by copying the bytes.
    StartRoutine(LoadRequest(std::move(request), std::move(success), std::move(fail)));
}

void Network::LoadAssetBundle(const std::string& uri, BundleCallback success, TextCallback fail) {
    auto request = WebRequest::Create(uri, "GET");
    // `LoadAssetBundleRequest` casts the handler back to this type to get at the bundle, so the
    // two must be changed together.
    request->SetDownloadHandler(std::make_shared<Engine::DownloadHandlerAssetBundle>());
    PrepareForAddress(*request, uri, requestTimeout);
    StartRoutine(LoadAssetBundleRequest(std::move(request), std::move(success), std::move(fail)));
}

void Network::LoadTexture(const std::string& uri, TextureCallback success, TextCallback fail) {
    // `false` leaves the request without access to file addresses. Only the address is passed on,
    // since the routine builds the request itself.
    StartRoutine(LoadTextureRequest(uri, false, std::move(success), std::move(fail)));
}

void Network::LoadInstalledTexture(const std::string& address, TextureCallback success,
                                   TextCallback fail) {
    StartRoutine(LoadTextureRequest(address, true, std::move(success), std::move(fail)));
}

void Network::Upload(const std::string& uri, const std::string& file, TextCallback success,
                     TextCallback fail) {
    // Read and check the file before anything is started: a file that cannot be part of the
    // form is the caller's error, raised out of this call.
    std::vector<std::uint8_t> bytes = Utils::FileUtil::ReadAllBytes(file);
    if (bytes.empty()) throw Engine::ArgumentError("the file to upload holds no bytes: " + file);
    const std::string fileName = FileNameOf(file);
    Engine::MultipartForm form;
    form.AddBinaryData("file", std::move(bytes), fileName, ContentTypeOf(fileName));
    auto request = WebRequest::PostMultipart(uri, std::move(form));
    request->SetTimeout(requestTimeout);
    NetWorkCertificateHandler::Init(*request);
    // `uri` goes along only for the failure message; the request already has its address.
    StartRoutine(UploadRequest(uri, std::move(request), std::move(success), std::move(fail)));
}

// The parameters are taken by value here and in the other routines, because a coroutine outlives
// the call that started it and a reference to a caller's variable would dangle after the first
// wait.
Engine::Routine Network::SendRequest(std::shared_ptr<WebRequest> request, TextCallback success,
                                     TextCallback fail) {
    RequestLease lease(request);
    co_await Engine::WaitFor(request->Send());
    if (Succeeded(*request)) {
        Chief::Invoke(success, request->text());
    } else {
        Engine::Log::Warning("[Network] Send() ---> {0}", request->error());
        Chief::Invoke(fail, request->error());
    }
}

Engine::Routine Network::LoadRequest(std::shared_ptr<WebRequest> request, BytesCallback success,
                                     TextCallback fail) {
    RequestLease lease(request);
    Engine::Log::Info("[Network] Load({0}) ...", request->url());
    co_await Engine::WaitFor(request->Send());
    if (Succeeded(*request)) {
        // A byte buffer hands over its body as it is; any other handler's bytes are copied.
        auto* buffer =
            dynamic_cast<Engine::DownloadHandlerBuffer*>(request->downloadHandler().get());
        // Declared outside the `if` so that it lives as long as `body`, which may refer to it,
        // until the callback has returned. The cast also gives null when there is no handler,
        // which leads to the copy as well.
        std::vector<std::uint8_t> copy;
        if (!buffer) copy.assign(request->data().begin(), request->data().end());
        const std::vector<std::uint8_t>& body = buffer ? buffer->bytes() : copy;
        Engine::Log::Info("[Network] Load({0}) ---> Success! DataLength: {1}", request->url(),
                          body.size());
        Chief::Invoke(success, body);
    } else {
        Engine::Log::Warning("[Network] Load({0}) ---> Error! {1}", request->url(),
                             request->error());
        Chief::Invoke(fail, request->error());
    }
}

Engine::Routine Network::LoadAssetBundleRequest(std::shared_ptr<WebRequest> request,
                                                BundleCallback success, TextCallback fail) {
    RequestLease lease(request);
    Engine::Log::Info("[Network] LoadAssetBundle({0}) ...", request->url());
    co_await Engine::WaitFor(request->Send());
    if (Succeeded(*request)) {
        auto* handler =
            dynamic_cast<Engine::DownloadHandlerAssetBundle*>(request->downloadHandler().get());
        // A completed request without a usable bundle still counts as a success, so the `success`
        // callback has to cope with an empty reference.
        Engine::Ref<Engine::AssetBundle> bundle = handler ? handler->assetBundle() : nullptr;
        Engine::Log::Info("[Network] LoadAssetBundle({0}) ---> Success! AssetBundle: {1}",
                          request->url(), bundle ? bundle->name() : std::string());
        Chief::Invoke(success, bundle);
    } else {
        Engine::Log::Warning("[Network] LoadAssetBundle({0}) ---> Error! {1}", request->url(),
                             request->error());
        Chief::Invoke(fail, request->error());
    }
}

Engine::Routine Network::LoadTextureRequest(std::string uri, bool allowFiles,
                                            TextureCallback success, TextCallback fail) {
    Engine::Log::Info("[Network] LoadTexture({0}) ...", uri);
    auto request = WebRequest::Create(uri, "GET");
    if (allowFiles) request->SetAllowedProtocols(Engine::WebProtocols::NetworkAndFile);
    // Has to be the type that the cast after the wait expects; with another handler `success`
    // would get an empty texture.
    request->SetDownloadHandler(std::make_shared<Engine::DownloadHandlerTexture>(true));
    // The hook is called directly instead of through `PrepareForAddress`, which would also set
    // `requestTimeout` and so put a limit on slow downloads.
    NetWorkCertificateHandler::Init(*request);
    RequestLease lease(request);
    co_await Engine::WaitFor(request->Send());
    if (Succeeded(*request)) {
        auto* handler =
            dynamic_cast<Engine::DownloadHandlerTexture*>(request->downloadHandler().get());
        Engine::Ref<Engine::Texture2D> texture = handler ? handler->texture() : nullptr;
        // An id of 0 in this message stands for a missing texture, which is still passed to
        // `success`.
        Engine::Log::Info("[Network] LoadTexture({0}) ---> Success! Texture: {1}", request->url(),
                          texture ? texture->GetInstanceID() : 0);
        Chief::Invoke(success, texture);
    } else {
        Engine::Log::Warning("[Network] LoadTexture({0}) ---> Error! {1}", uri, request->error());
        Chief::Invoke(fail, request->error());
    }
}

// Differs from `SendRequest` only in its failure message, which names the upload address.
Engine::Routine Network::UploadRequest(std::string uri, std::shared_ptr<WebRequest> request,
                                       TextCallback success, TextCallback fail) {
    RequestLease lease(request);
    co_await Engine::WaitFor(request->Send());
    if (Succeeded(*request)) {
        Chief::Invoke(success, request->text());
    } else {
        Engine::Log::Warning("[Network] Upload({0}) ---> Error! {1}", uri, request->error());
        Chief::Invoke(fail, request->error());
    }
}

}  // namespace Corvane
