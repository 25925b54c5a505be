// Arbitrary bytes as content files: a data file whose bundles are opened at offsets (the first
// byte as the key length of a describe file, and every place the bundle magic appears), and a
// loose bundle file scrambled with a repeating key (the first byte is the key length, the key
// follows). Every asset of a bundle that opens is loaded.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corvane/foundation/hash_util.h"
#include "platform/engine/assets/asset_bundle.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/bundle_format.h"
#include "platform/engine/engine.h"

namespace {

void LoadAll(Engine::Ref<Engine::AssetBundle> bundle) {
    if (!bundle) return;
    for (const auto& name : bundle->GetAllAssetNames())
        bundle->LoadAsset<Engine::Object>(name);
    bundle->Unload(true);
}

const std::string& FilePath() {
    static const std::string path = [] {
        char name[] = "/tmp/corvane-bundle-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) std::abort();
        ::close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Engine::LogCapture quiet;
    static Engine::Player player;
    if (size == 0) return 0;
    // A fresh file each run: replacing it under its name makes the reader open it anew.
    const std::string& path = FilePath();
    const std::string partial = path + ".new";
    if (std::FILE* f = std::fopen(partial.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        std::rename(partial.c_str(), path.c_str());
    }
    std::vector<std::uint64_t> offsets = {static_cast<std::uint64_t>(data[0]) + 1};
    for (std::size_t i = 0; i + 4 <= size && offsets.size() < 8; ++i) {
        if (std::memcmp(data + i, Engine::BundleFormat::kMagic, 4) == 0) offsets.push_back(i);
    }
    for (std::uint64_t offset : offsets)
        LoadAll(Engine::AssetBundle::LoadFromFile(path, offset, 0));

    const std::size_t keyLength = std::min<std::size_t>(data[0], size - 1);
    std::vector<std::uint8_t> key(data + 1, data + 1 + keyLength);
    std::vector<std::uint8_t> body(data + 1 + keyLength, data + size);
    Corvane::Utils::HashUtil::XOR(body, key);
    LoadAll(Engine::AssetBundle::LoadFromMemory(std::move(body)));
    quiet.Clear();
    return 0;
}
