#pragma once
// The host's one HTTP component, on its own persistent scene object "Network". It sends the game
// server's JSON requests (optionally with a scrambled body), fetches bytes, content bundles and
// textures, and uploads files as multipart forms. Every address given to it reaches http and https
// only (redirects included): a file:// address or a bare file path fails like an unreachable
// server. The exceptions are `LoadInstalled` and `LoadInstalledTexture`, the host's own reads of
// its installed content folder, which scripts cannot call.
//
// Every operation builds a request, starts a routine on this component that sends it and waits
// for it, and reports the outcome to exactly one of its two callbacks, through `Chief::Invoke`,
// on the first frame after the request completed. The request is released right after the
// callback. Nothing is retried. When the component is destroyed, its requests in flight are
// aborted and none of their callbacks run. Besides its own requests the component is the
// persistent host on which other parts start routines.
//
// Time-outs and the certificate hook (`NetWorkCertificateHandler::Init`, which acts on "https"
// addresses only):
//
//   Post             `timeout` if above 0, else `requestTimeout`; hook
//   Send, Load(req)  the caller's request as it was prepared
//   Load(uri),       `requestTimeout` and hook only when `uri` begins with "http" (any other
//   LoadAssetBundle  address fails)
//   LoadTexture      no time-out; hook
//   Upload           `requestTimeout`; hook

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/routine.h"

namespace Engine {
class AssetBundle;
class Texture2D;
class WebRequest;
}  // namespace Engine

namespace Corvane {

class NetWorkEncryption;

/// The HTTP component (see the top of this file).
class Network : public Engine::Behaviour {
public:
    /// Receives a response body as text, or a failure's error text.
    using TextCallback = std::function<void(const std::string&)>;
    /// Receives a response body as bytes.
    using BytesCallback = std::function<void(const std::vector<std::uint8_t>&)>;
    /// Receives a decoded content bundle.
    using BundleCallback = std::function<void(Engine::Ref<Engine::AssetBundle>)>;
    /// Receives a decoded texture.
    using TextureCallback = std::function<void(Engine::Ref<Engine::Texture2D>)>;

    /// The shared instance, created on first use on a persistent scene object named "Network"
    /// (again after that object was destroyed). Empty when no player runs.
    static Engine::Ref<Network> SharedNetwork();

    /// Body scrambler for `Post`; set by the script assembly, never by the host.
    std::shared_ptr<NetWorkEncryption> encryption;
    /// Default time-out in seconds of requests to web addresses.
    int requestTimeout = 60;

    /// POSTs `postData` to `uri` with "Content-Type: application/json": its UTF-8 bytes, or
    /// `encryption->GetBytes(postData)` when `enableEncryption` is true and `encryption` is set
    /// (an empty body when that yields none). Without `postData` the POST has no body and no
    /// "Content-Type". `success` receives the response body as text. An error of the scrambler
    /// (`Engine::IndexError`) propagates out of this call, before anything is sent.
    void Post(const std::string& uri, const std::optional<std::string>& postData,
              TextCallback success, TextCallback fail, int timeout = 0,
              bool enableEncryption = false);
    /// Sends the caller's prepared request unchanged; `success` receives the body as text.
    void Send(std::shared_ptr<Engine::WebRequest> request, TextCallback success, TextCallback fail);
    /// GETs `uri` (a web or local file address) into a byte buffer; `success` receives the body.
    void Load(const std::string& uri, BytesCallback success, TextCallback fail);
    /// Sends the caller's prepared request unchanged; `success` receives the body as bytes.
    void Load(std::shared_ptr<Engine::WebRequest> request, BytesCallback success,
              TextCallback fail);
    /// GETs `uri` and decodes the body as a content bundle.
    void LoadAssetBundle(const std::string& uri, BundleCallback success, TextCallback fail);
    /// GETs `uri` and decodes the body as a texture whose pixels stay readable.
    void LoadTexture(const std::string& uri, TextureCallback success, TextCallback fail);
    /// `Load` of a file of the installed content folder: `address` may also be a file://
    /// address or an absolute file path. For the host's own use; never for an address that a
    /// script or a server gave.
    void LoadInstalled(const std::string& address, BytesCallback success, TextCallback fail);
    /// `LoadTexture` of a picture of the installed content folder: `address` may also be a
    /// file:// address or an absolute file path. For the host's own use; never for an address
    /// that a script or a server gave.
    void LoadInstalledTexture(const std::string& address, TextureCallback success,
                              TextCallback fail);
    /// POSTs the file `file` to `uri` as a multipart form with one file part named "file",
    /// carrying the file's bytes, its last path element as file name and a content type by its
    /// extension (".jpg" "image/jpeg", ".png" "image/png", else "application/octet-stream").
    /// A file that cannot be read (missing, unreadable) or holds no bytes raises out of this
    /// call (`Engine::IOError`, `Engine::ArgumentError`); nothing is sent then.
    void Upload(const std::string& uri, const std::string& file, TextCallback success,
                TextCallback fail);

protected:
    /// Clears the shared instance when it is this component.
    void OnDestroy() override;

private:
    Engine::Routine SendRequest(std::shared_ptr<Engine::WebRequest> request, TextCallback success,
                                TextCallback fail);
    Engine::Routine LoadRequest(std::shared_ptr<Engine::WebRequest> request, BytesCallback success,
                                TextCallback fail);
    Engine::Routine LoadAssetBundleRequest(std::shared_ptr<Engine::WebRequest> request,
                                           BundleCallback success, TextCallback fail);
    Engine::Routine LoadTextureRequest(std::string uri, bool allowFiles, TextureCallback success,
                                       TextCallback fail);
    Engine::Routine UploadRequest(std::string uri, std::shared_ptr<Engine::WebRequest> request,
                                  TextCallback success, TextCallback fail);

    static inline Network* _shared = nullptr;
};

}  // namespace Corvane
