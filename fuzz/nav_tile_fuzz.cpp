// Arbitrary bytes read as the payload of a navigation asset; data that the reader accepts is
// registered and queried. A malformed payload or tile is refused, never a crash.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/engine/assets/navigation_data.h"
#include "platform/engine/engine.h"
#include "platform/nav/nav_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Engine::LogCapture quiet;
    auto nav = std::make_shared<Engine::NavMeshData>("fuzz");
    std::string error;
    if (nav->Deserialize(data, size, error)) {
        Engine::NavMesh::AddNavMeshData(nav);
        Engine::NavMeshPath path;
        Engine::NavMesh::CalculatePath({-5, 0, -5}, {5, 0, 5}, Engine::NavMesh::AllAreas, path);
        Engine::NavMeshHit hit;
        Engine::NavMesh::SamplePosition({0, 0, 0}, hit, 10, Engine::NavMesh::AllAreas);
        Engine::NavMesh::RemoveAllNavMeshData();
    }
    quiet.Clear();
    return 0;
}
