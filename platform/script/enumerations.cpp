/*
 * Builds the list of key names that scripts may use, walking the numeric range of the keys once on
 * first call and keeping it for the process.
 */
#include "platform/script/enumerations.h"

#include <vector>

std::span<const Script::EnumValue<Engine::KeyCode>> Script::Enumeration<Engine::KeyCode>::Values() {
    static const std::vector<EnumValue<Engine::KeyCode>> values = [] {
        std::vector<EnumValue<Engine::KeyCode>> out;
        for (int k = 0; k < static_cast<int>(Engine::KeyCode::Count); ++k) {
            auto key = static_cast<Engine::KeyCode>(k);
            out.push_back({Engine::KeyName(key), key});
        }
        // A second name for a value the loop has listed already.
        out.push_back({"Back", Engine::KeyCode::Escape});
        return out;
    }();
    return values;
}
