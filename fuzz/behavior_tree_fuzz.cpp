// Arbitrary bytes given to a behaviour tree as its XML description, then ticked: a malformed
// description fails with a format error and keeps the previous tree.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corvane/support/behavior_tree.h"
#include "platform/engine/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Engine::LogCapture quiet;
    static Engine::Player player;
    static auto tree =
        Engine::GameObject::Create("Tree")->AddComponent<Corvane::Support::BehaviorTree>();
    try {
        tree->Init(std::string_view(reinterpret_cast<const char*>(data), size));
        for (int i = 0; i < 3; ++i)
            tree->Tick();
    } catch (const Engine::FormatError&) {
    }
    quiet.Clear();
    return 0;
}
