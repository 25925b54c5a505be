#include "corvane/pack/data_file.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "corvane/foundation/hash_util.h"
#include "corvane/pack/pack.h"

namespace Corvane::Pack {

std::vector<std::uint8_t> ScrambleDescribe(const std::string& tableText,
                                           const std::vector<std::uint8_t>& fileKey,
                                           const std::string& firstKey) {
    if (fileKey.empty() || fileKey.size() > 255)
        throw PackError("the per-file key must have 1 to 255 bytes");
    if (firstKey.size() != 4) throw PackError("the first key must have 4 characters");
    std::vector<std::uint8_t> out;
    out.reserve(1 + fileKey.size() + tableText.size());
    out.push_back(static_cast<std::uint8_t>(fileKey.size()));
    for (std::size_t i = 0; i < fileKey.size(); ++i)
        out.push_back(fileKey[i] ^ static_cast<std::uint8_t>(firstKey[i % 4]));
    for (std::size_t j = 0; j < tableText.size(); ++j)
        out.push_back(static_cast<std::uint8_t>(tableText[j]) ^ fileKey[j % fileKey.size()]);
    return out;
}

DataFileBytes WriteDataFile(const std::vector<PackedBundle>& bundles,
                            const std::vector<std::uint8_t>& fileKey, const std::string& firstKey) {
    DataFileBytes out;
    const std::size_t n = fileKey.size();
    std::uint64_t total = n;
    for (const auto& b : bundles)
        total += b.bytes.size();
    if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw PackError("a data file would pass 2 GiB; split the bundles over more data files");
    out.data.reserve(static_cast<std::size_t>(total));
    // The lead-in of N bytes: offsets in the describe file count from its end.
    for (std::size_t i = 0; i < n; ++i)
        out.data.push_back(fileKey[i] ^ 0x5A);
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const auto& b : bundles) {
        std::int64_t off = static_cast<std::int64_t>(out.data.size() - n);
        items.push_back(
            {{"key", b.name}, {"off", off}, {"len", static_cast<std::int64_t>(b.bytes.size())}});
        out.data.insert(out.data.end(), b.bytes.begin(), b.bytes.end());
    }
    nlohmann::ordered_json table = {{"items", std::move(items)}};
    out.describe = ScrambleDescribe(table.dump(), fileKey, firstKey);
    return out;
}

std::vector<std::uint8_t> FileKeyFor(const std::vector<PackedBundle>& bundles) {
    Utils::Md5Hasher hasher;
    for (const auto& b : bundles) {
        hasher.Update(b.name);
        hasher.Update(std::span<const std::uint8_t>(b.bytes));
    }
    std::string hex = hasher.Final();
    return std::vector<std::uint8_t>(hex.begin(), hex.begin() + 16);
}

}  // namespace Corvane::Pack
