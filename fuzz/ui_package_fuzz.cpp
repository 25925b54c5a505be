// Arbitrary bytes read as a UI package description; a package that reads is built into objects
// once per component. A malformed description fails with a format error.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/engine/engine.h"
#include "platform/ui/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Engine::LogCapture quiet;
    static Engine::Player player;
    try {
        auto package = UI::Package::AddPackageFromText(
            std::string_view(reinterpret_cast<const char*>(data), size), "Fuzz");
        if (package) {
            for (const auto& item : package->items()) {
                if (item->type() == UI::PackageItemType::Component)
                    UI::Package::CreateObject("Fuzz", item->name());
            }
        }
    } catch (const Engine::Error&) {
    }
    UI::Package::RemoveAllPackages();
    quiet.Clear();
    return 0;
}
