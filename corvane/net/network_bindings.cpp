#include "corvane/net/network_bindings.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvane/foundation/file_util.h"
#include "corvane/net/net_work_encryption.h"
#include "corvane/net/network.h"
#include "platform/engine/application.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/errors.h"
#include "platform/script/bind.h"

namespace Corvane {

namespace {

namespace fs = std::filesystem;
using Engine::Ref;
using TextFn = std::function<void(std::string)>;
using OptionalTextFn = std::optional<TextFn>;

// A failure callback that may be left out.
Network::TextCallback FailOf(const OptionalTextFn& fail) {
    return [fail](const std::string& error) {
        if (fail && *fail) (*fail)(error);
    };
}

// The file a script may upload: `file` inside the persistent data folder (a relative path is
// taken from there), with ".." and symbolic links resolved so that neither can reach outside.
std::string UploadPath(const std::string& file) {
    const std::string& root = Engine::Application::persistentDataPath();
    if (root.empty()) throw Engine::InvalidOperationError("there is no persistent data folder");
    fs::path candidate(file);
    if (candidate.is_relative()) candidate = fs::path(root) / candidate;
    if (!Utils::FileSystem::IsInside(root, candidate.string()))
        throw Engine::ArgumentError("scripts upload only files of the persistent data folder: " +
                                    file);
    return candidate.string();
}

}  // namespace

void BindNetwork(Script::Domain& domain) {
    Script::Bind<NetWorkEncryption>(domain, "Corvane.NetWorkEncryption")
        .Static("New", [] { return Ref<NetWorkEncryption>(std::make_shared<NetWorkEncryption>()); })
        .Field("keys", &NetWorkEncryption::keys)
        .Method("GetBytes", [](const NetWorkEncryption& scrambler, const std::string& input) {
            return scrambler.GetBytes(input);
        });

    Script::Bind<Network>(domain, "Corvane.Network")
        .Static("SharedNetwork", &Network::SharedNetwork)
        .Field("requestTimeout", &Network::requestTimeout)
        .Property(
            "encryption",
            [](const Network& network) { return Ref<NetWorkEncryption>(network.encryption); },
            [](Network& network, Ref<NetWorkEncryption> scrambler) {
                network.encryption = scrambler.shared();
            })
        .Method("Post",
                [](Network& network, const std::string& uri, std::optional<std::string> postData,
                   TextFn success, OptionalTextFn fail, std::optional<int> timeout,
                   std::optional<bool> enableEncryption) {
                    network.Post(
                        uri, postData, [success](const std::string& text) { success(text); },
                        FailOf(fail), timeout.value_or(0), enableEncryption.value_or(false));
                })
        .Method("Load",
                [](Network& network, const std::string& uri,
                   std::function<void(std::vector<std::uint8_t>)> success, OptionalTextFn fail) {
                    network.Load(
                        uri, [success](const std::vector<std::uint8_t>& bytes) { success(bytes); },
                        FailOf(fail));
                })
        .Method("LoadAssetBundle",
                [](Network& network, const std::string& uri,
                   std::function<void(Ref<Engine::AssetBundle>)> success, OptionalTextFn fail) {
                    network.LoadAssetBundle(uri, std::move(success), FailOf(fail));
                })
        .Method("LoadTexture",
                [](Network& network, const std::string& uri,
                   std::function<void(Ref<Engine::Texture2D>)> success, OptionalTextFn fail) {
                    network.LoadTexture(uri, std::move(success), FailOf(fail));
                })
        .Method("Upload", [](Network& network, const std::string& uri, const std::string& file,
                             TextFn success, OptionalTextFn fail) {
            network.Upload(
                uri, UploadPath(file), [success](const std::string& text) { success(text); },
                FailOf(fail));
        });
}

}  // namespace Corvane
