/*
 * Makes the network component, its body scrambler and prepared web requests usable from scripts.
 * `BindNetwork` is the entry point and registers the request type first, then the scrambler and
 * the component whose methods take them. The bound lambdas translate between the two sides:
 * left-out options become the host's defaults, a script's request object is unwrapped to the
 * engine's request, and script functions are fitted to the component's callback types. Upload
 * paths are confined to the persistent data folder here, because `Network::Upload` itself takes
 * any path.
 */
#include "corvane/net/network_bindings.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvane/foundation/file_util.h"
#include "corvane/net/net_work_certificate_handler.h"
#include "corvane/net/net_work_encryption.h"
#include "corvane/net/network.h"
#include "platform/engine/application.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/errors.h"
#include "platform/engine/web/download_handler.h"
#include "platform/engine/web/web_request.h"
#include "platform/script/bind.h"

namespace Corvane {

namespace {

namespace fs = std::filesystem;
using Engine::Ref;
using TextFn = std::function<void(std::string)>;
using OptionalTextFn = std::optional<TextFn>;

// A failure callback that may be left out.
Network::TextCallback FailOf(const OptionalTextFn& fail) {
    // The option is captured by value, since the callback runs long after the binding call has
    // returned. The result can be called in either case, so the component needs no special case
    // for a missing callback.
    return [fail](const std::string& error) {
        // Two tests are needed: the option may be absent, or it may hold an empty function, and
        // calling that would throw.
        if (fail && *fail) (*fail)(error);
    };
}

// The file a script may upload: `file` inside the persistent data folder (a relative path is
// taken from there), with ".." and symbolic links resolved so that neither can reach outside.
std::string UploadPath(const std::string& file) {
    const std::string& root = Engine::Application::persistentDataPath();
    // Joining to an empty root would leave a relative path relative to the working directory, so
    // this case is refused before any path is built.
    if (root.empty()) throw Engine::InvalidOperationError("there is no persistent data folder");
    fs::path candidate(file);
    // With the root "/data", "notes/a.txt" becomes "/data/notes/a.txt". An absolute path is kept
    // as given and has to pass the same test below.
    if (candidate.is_relative()) candidate = fs::path(root) / candidate;
    if (!Utils::FileSystem::IsInside(root, candidate.string()))
        throw Engine::ArgumentError("scripts upload only files of the persistent data folder: " +
                                    file);
    return candidate.string();
}

// A web request prepared by the scripts for `Network.Send` and `Network.Load(request)`. The
// engine's request is not an engine object, so scripts hold it through this one.
class ScriptWebRequest final : public Engine::Object {
public:
    explicit ScriptWebRequest(std::shared_ptr<Engine::WebRequest> request)
        : Engine::Object("WebRequest"), request(std::move(request)) {}
    // Must not be null, as the members and bindings dereference it without a test. The component
    // disposes the request once its callback has returned, even though a script may still hold
    // this object.
    std::shared_ptr<Engine::WebRequest> request;
    std::string ToString() const override { return request->method() + " " + request->url(); }

    static Ref<ScriptWebRequest> Make(std::shared_ptr<Engine::WebRequest> request) {
        return Ref<ScriptWebRequest>(std::make_shared<ScriptWebRequest>(std::move(request)));
    }
};

void BindWebRequest(Script::Domain& domain) {
    using Engine::WebRequest;
    using Request = ScriptWebRequest;
    Script::Bind<Request>(domain, "Engine.WebRequest")
        .Static("Get", [](const std::string& url) { return Request::Make(WebRequest::Get(url)); })
        .Static("Post",
                [](const std::string& url, std::optional<std::vector<std::uint8_t>> body,
                   std::optional<std::string> contentType) {
                    // An absent body differs from an empty one: the request is then made without
                    // any, and `contentType` is ignored.
                    if (!body) return Request::Make(WebRequest::Post(url));
                    return Request::Make(
                        WebRequest::Post(url, std::move(*body), contentType.value_or("")));
                })
        // A request of any method; its response body is kept like that of `Get`.
        .Static("Create",
                [](const std::string& url, const std::string& method) {
                    auto request = WebRequest::Create(url, method);
                    // With this handler type `Network::Load` can pass the body on directly instead
                    // of copying it first.
                    request->SetDownloadHandler(std::make_shared<Engine::DownloadHandlerBuffer>());
                    return Request::Make(std::move(request));
                })
        .Property(
            "url", [](const Request& r) { return r.request->url(); },
            [](Request& r, const std::string& url) { r.request->SetUrl(url); })
        .Property("method", [](const Request& r) { return r.request->method(); })
        .Property(
            "timeout", [](const Request& r) { return r.request->timeout(); },
            [](Request& r, int seconds) { r.request->SetTimeout(seconds); })
        .Method("SetRequestHeader",
                [](Request& r, const std::string& name, const std::string& value) {
                    r.request->SetRequestHeader(name, value);
                })
        .Method("GetRequestHeader",
                [](const Request& r, const std::string& name) {
                    return r.request->GetRequestHeader(name);
                })
        .Method("SetUploadData",
                [](Request& r, std::vector<std::uint8_t> bytes, std::optional<std::string> type) {
                    // A left-out type is handed on as empty text, as in `Post` above.
                    r.request->SetUploadData(std::move(bytes), type.value_or(""));
                })
        // The host's certificate check for "https" addresses (Network.Post and Load use it).
        .Method("UseCertificateCheck",
                [](Request& r) { NetWorkCertificateHandler::Init(*r.request); })
        .Property("isDone", [](const Request& r) { return r.request->isDone(); })
        .Property("responseCode",
                  [](const Request& r) { return static_cast<int>(r.request->responseCode()); })
        .Property("error", [](const Request& r) { return r.request->error(); })
        .Property("text", [](const Request& r) { return r.request->text(); })
        .Method("GetResponseHeader", [](const Request& r, const std::string& name) {
            return r.request->GetResponseHeader(name);
        });
}

std::shared_ptr<Engine::WebRequest> RequestOf(const Ref<ScriptWebRequest>& request) {
    // The wrapper is dereferenced on the next line, so the component's own null test would come
    // too late.
    if (request.IsNull()) throw Engine::ArgumentNullError("request");
    // The caller becomes a further owner, so the request survives in flight even when the script
    // has dropped its wrapper.
    return request->request;
}

}  // namespace

void BindNetwork(Script::Domain& domain) {
    BindWebRequest(domain);
    // `Load` hands its callback the body by reference, so that it is copied only once, into the
    // script's string.
    domain.Delegates().RegisterMethod<const std::vector<std::uint8_t>&>();

    // A new scrambler has no key rows, so `GetBytes` yields nothing until the script has assigned
    // `keys`.
    Script::Bind<NetWorkEncryption>(domain, "Corvane.NetWorkEncryption")
        .Static("New", [] { return Ref<NetWorkEncryption>(std::make_shared<NetWorkEncryption>()); })
        .Field("keys", &NetWorkEncryption::keys)
        .Method("GetBytes", [](const NetWorkEncryption& scrambler, const std::string& input) {
            return scrambler.GetBytes(input);
        });

    // The time-out is read when a request is prepared, so a script that changes `requestTimeout`
    // affects later calls and not the requests already on their way.
    Script::Bind<Network>(domain, "Corvane.Network")
        .Extends<Engine::Behaviour>()
        .Static("SharedNetwork", &Network::SharedNetwork)
        .Field("requestTimeout", &Network::requestTimeout)
        .Property(
            "encryption",
            [](const Network& network) { return Ref<NetWorkEncryption>(network.encryption); },
            [](Network& network, Ref<NetWorkEncryption> scrambler) {
                // The component shares ownership, so an installed scrambler stays alive after the
                // script has let go of its own reference.
                network.encryption = scrambler.shared();
            })
        .Method("Post",
                [](Network& network, const std::string& uri, std::optional<std::string> postData,
                   TextFn success, OptionalTextFn fail, std::optional<int> timeout,
                   std::optional<bool> enableEncryption) {
                    // A left-out `timeout` becomes 0, which `Network::Post` replaces by
                    // `requestTimeout`, and a left-out flag means an unscrambled body. `success`
                    // is a required argument and is called without the test that `FailOf` makes.
                    network.Post(
                        uri, postData, [success](const std::string& text) { success(text); },
                        FailOf(fail), timeout.value_or(0), enableEncryption.value_or(false));
                })
        .Method("Send",
                [](Network& network, Ref<ScriptWebRequest> request, TextFn success,
                   OptionalTextFn fail) {
                    // The request goes out with the time-out and certificate hook that the script
                    // gave it, so a script that wants the host's check calls `UseCertificateCheck`
                    // beforehand.
                    network.Send(
                        RequestOf(request), [success](const std::string& text) { success(text); },
                        FailOf(fail));
                })
        // Load(uri, ...) or Load(request, ...): the address gets the host's time-out and check,
        // a prepared request goes out as the scripts made it.
        .Method(
            "Load",
            [](Network& network, Script::Value target,
               std::function<void(const std::vector<std::uint8_t>&)> success, OptionalTextFn fail) {
                // The body goes to the script as it lies in the handler: one copy, into the
                // script's own string.
                Network::BytesCallback got = std::move(success);
                // The kind of the first argument selects the overload of `Network::Load`; text is
                // taken as an address, whatever it contains.
                if (target.kind() == Script::Value::Kind::Text) {
                    network.Load(target.AsText(), got, FailOf(fail));
                    return;
                }
                // Stays null when `target` is neither text nor an object, so the one test below
                // rejects such values together with objects of another class.
                Ref<ScriptWebRequest> request;
                if (target.kind() == Script::Value::Kind::Object)
                    request = Engine::RefCast<ScriptWebRequest>(target.AsObject());
                if (request.IsNull())
                    throw Engine::ArgumentError(
                        "Load takes an address or an Engine.WebRequest, got " + target.ToString());
                network.Load(RequestOf(request), got, FailOf(fail));
            })
        .Method("LoadAssetBundle",
                [](Network& network, const std::string& uri,
                   std::function<void(Ref<Engine::AssetBundle>)> success, OptionalTextFn fail) {
                    // The script's function already has the signature of `BundleCallback` and
                    // needs no adapting lambda. It may receive an empty reference even on success.
                    network.LoadAssetBundle(uri, std::move(success), FailOf(fail));
                })
        .Method("LoadTexture",
                [](Network& network, const std::string& uri,
                   std::function<void(Ref<Engine::Texture2D>)> success, OptionalTextFn fail) {
                    // `requestTimeout` does not reach this load, so a script that needs a limit
                    // has to keep its own.
                    network.LoadTexture(uri, std::move(success), FailOf(fail));
                })
        .Method("Upload", [](Network& network, const std::string& uri, const std::string& file,
                             TextFn success, OptionalTextFn fail) {
            // `UploadPath` is evaluated before the call is entered, so a path outside the folder
            // raises to the script before a file is read or a request is built.
            network.Upload(
                uri, UploadPath(file), [success](const std::string& text) { success(text); },
                FailOf(fail));
        });
}

}  // namespace Corvane
