// Arbitrary bytes read as a localisation file, then looked up with composite formats. The
// first line is the key to look up and the arguments, separated by tabs; the rest is the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corvane/external/i18n_loader.h"
#include "platform/engine/errors.h"
#include "platform/engine/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Engine::LogCapture quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string first = input.substr(0, newline);
    const std::string file =
        newline == std::string::npos ? std::string() : input.substr(newline + 1);
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= first.size();) {
        std::size_t tab = first.find('\t', start);
        if (tab == std::string::npos) tab = first.size();
        parts.push_back(first.substr(start, tab - start));
        start = tab + 1;
    }
    const std::string key = parts.front();
    const std::vector<std::string> args(parts.begin() + 1, parts.end());
    auto loader = std::make_shared<Corvane::External::I18NLoader>();
    try {
        loader->LoadText(file, "fuzz.json");
    } catch (const Engine::Error&) {
    }
    try {
        loader->Load(key, args);
    } catch (const Engine::Error&) {
    }
    try {
        Corvane::External::FormatComposite(key, args);
    } catch (const Engine::Error&) {
    }
    quiet.Clear();
    return 0;
}
