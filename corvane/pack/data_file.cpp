/*
 * Lays bundles end to end in a data file and builds the describe file that tells where each one
 * starts. Bundles held in memory are wrapped as streamed ones, so both kinds go through the same
 * code. The describe file is made from names and sizes alone, before or apart from the data, so a
 * caller must give `DescribeDataFile` and `WriteDataFile` the same bundles in the same order and
 * the same key.
 */
#include "corvane/pack/data_file.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "corvane/foundation/hash_util.h"
#include "corvane/pack/pack.h"

namespace Corvane::Pack {

std::vector<std::uint8_t> ScrambleDescribe(const std::string& tableText,
                                           const std::vector<std::uint8_t>& fileKey,
                                           const std::string& firstKey) {
    // The length is stored in one byte, which sets the limit of 255. An empty key would make the
    // modulo in the table loop divide by zero.
    if (fileKey.empty() || fileKey.size() > 255)
        throw PackError("the per-file key must have 1 to 255 bytes");
    if (firstKey.size() != 4) throw PackError("the first key must have 4 characters");
    std::vector<std::uint8_t> out;
    out.reserve(1 + fileKey.size() + tableText.size());
    // With a 16-byte key the table starts at byte 17, after the length and the key. Both parts are
    // XORed with a repeating key, so applying the same key again restores them.
    out.push_back(static_cast<std::uint8_t>(fileKey.size()));
    for (std::size_t i = 0; i < fileKey.size(); ++i)
        out.push_back(fileKey[i] ^ static_cast<std::uint8_t>(firstKey[i % 4]));
    for (std::size_t j = 0; j < tableText.size(); ++j)
        out.push_back(static_cast<std::uint8_t>(tableText[j]) ^ fileKey[j % fileKey.size()]);
    return out;
}

namespace {

StreamedBundle InMemory(const PackedBundle& b) {
    // The lambda keeps a reference to `b`, so the result must not outlive the bundle or a move of
    // it in memory.
    return {b.name, b.bytes.size(), Utils::HashUtil::MD5Hash(b.bytes),
            [&b](const ByteSink& sink) { sink(b.bytes); }};
}

std::vector<StreamedBundle> InMemory(const std::vector<PackedBundle>& bundles) {
    std::vector<StreamedBundle> out;
    out.reserve(bundles.size());
    for (const auto& b : bundles)
        out.push_back(InMemory(b));
    return out;
}

}  // namespace

std::uint64_t DataFileSize(const std::vector<StreamedBundle>& bundles, std::size_t keyLength) {
    // Summed in 64 bits, so a total beyond the 2 GiB limit is noticed instead of wrapping.
    std::uint64_t total = keyLength;
    for (const auto& b : bundles)
        total += b.size;
    return total;
}

std::vector<std::uint8_t> DescribeDataFile(const std::vector<StreamedBundle>& bundles,
                                           const std::vector<std::uint8_t>& fileKey,
                                           const std::string& firstKey) {
    // As the total includes the lead-in, each offset and length written below fits a signed 32-bit
    // integer.
    if (DataFileSize(bundles, fileKey.size()) >
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw PackError("a data file would pass 2 GiB; split the bundles over more data files");
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    std::int64_t off = 0;  // offsets count from the end of the N-byte lead-in
    for (const auto& b : bundles) {
        // Bundles of 100 and 40 bytes get the offsets 0 and 100; with a 16-byte key the second
        // starts at byte 116 of the file.
        items.push_back(
            {{"key", b.name}, {"off", off}, {"len", static_cast<std::int64_t>(b.size)}});
        off += static_cast<std::int64_t>(b.size);
    }
    nlohmann::ordered_json table = {{"items", std::move(items)}};
    return ScrambleDescribe(table.dump(), fileKey, firstKey);
}

void WriteDataFile(const std::vector<StreamedBundle>& bundles,
                   const std::vector<std::uint8_t>& fileKey, const ByteSink& sink) {
    // One byte for each key byte, so that the bundles start where the describe file's key length
    // says.
    std::vector<std::uint8_t> leadIn(fileKey.size());
    for (std::size_t i = 0; i < fileKey.size(); ++i)
        leadIn[i] = fileKey[i] ^ 0x5A;
    sink(leadIn);
    for (const auto& b : bundles) {
        // The offsets are fixed by the announced sizes, so a bundle of another length would shift
        // all those after it. The sink has already received the bytes when this throws.
        std::uint64_t written = 0;
        b.write([&](std::span<const std::uint8_t> bytes) {
            written += bytes.size();
            sink(bytes);
        });
        if (written != b.size)
            throw PackError("bundle " + b.name + " changed its length while it was written");
    }
}

DataFileBytes WriteDataFile(const std::vector<PackedBundle>& bundles,
                            const std::vector<std::uint8_t>& fileKey, const std::string& firstKey) {
    const auto streamed = InMemory(bundles);
    DataFileBytes out;
    // Comes first because it checks the size limit, before memory for the whole file is reserved.
    out.describe = DescribeDataFile(streamed, fileKey, firstKey);
    out.data.reserve(static_cast<std::size_t>(DataFileSize(streamed, fileKey.size())));
    WriteDataFile(streamed, fileKey, [&out](std::span<const std::uint8_t> bytes) {
        out.data.insert(out.data.end(), bytes.begin(), bytes.end());
    });
    return out;
}

// Names, contents and order all go into the hash, so swapping two different bundles changes the
// key. The key is the first 16 characters of the hex text itself, not decoded: "9f" gives the
// bytes 0x39 0x66.
std::vector<std::uint8_t> FileKeyFor(const std::vector<StreamedBundle>& bundles) {
    Utils::Md5Hasher hasher;
    for (const auto& b : bundles) {
        hasher.Update(b.name);
        hasher.Update(b.digest);
    }
    std::string hex = hasher.Final();
    return std::vector<std::uint8_t>(hex.begin(), hex.begin() + 16);
}

std::vector<std::uint8_t> FileKeyFor(const std::vector<PackedBundle>& bundles) {
    return FileKeyFor(InMemory(bundles));
}

}  // namespace Corvane::Pack
