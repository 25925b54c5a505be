// Arbitrary bytes read by the content build's JSON readers: the first byte picks the file of a
// small project that the rest becomes (0: "project.json", 1: a prefab, 2: a scene with a
// navigation rule, 3: the mesh its ground uses); the other files stay valid. Whatever the bytes,
// the build either succeeds or fails with a build error, never a crash.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "corvane/pack/pack.h"
#include "platform/engine/engine.h"

namespace fs = std::filesystem;

namespace {

const char* kProject =
    R"({"version":"1.0.0","navigation":[{"scene":"Scenes/Main.scene","ground":["Area"]}]})";
const char* kPrefab =
    R"({"objects":[{"name":"Box","components":[{"type":"MeshFilter","fields":{"mesh":{"asset":"Models/ground.mesh"}}}]}]})";
const char* kScene = R"({"objects":[{"name":"Area","transform":{"position":[10,0,0]},
    "children":[{"name":"Ground","components":[{"type":"MeshFilter",
    "fields":{"mesh":{"asset":"Models/ground.mesh"}}}]}]}]})";
const char* kMesh =
    R"({"vertices":[-10,0,-10, -10,0,10, 10,0,10, 10,0,-10],"triangles":[0,1,2, 0,2,3]})";

void Put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Engine::LogCapture quiet;
    static const fs::path root = [] {
        fs::path p =
            fs::temp_directory_path() / ("corvane-project-fuzz-" + std::to_string(::getpid()));
        fs::remove_all(p);
        return p;
    }();
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const fs::path project = root / "project";
    const fs::path files[] = {project / "project.json", project / "content/Prefabs/Box.prefab",
                              project / "content/Scenes/Main.scene",
                              project / "content/Models/ground.mesh"};
    const char* valid[] = {kProject, kPrefab, kScene, kMesh};
    const std::size_t pick = data[0] % 4;
    for (std::size_t i = 0; i < 4; ++i)
        Put(files[i], i == pick ? rest : std::string_view(valid[i]));
    Corvane::Pack::PackOptions options;
    options.project = project;
    options.out = root / "out";
    options.signScripts = false;
    try {
        Corvane::Pack::RunPack(options);
    } catch (const Corvane::Pack::PackError&) {
    }
    quiet.Clear();
    return 0;
}
