/*
 * Compares content in memory or on disk with the sizes and MD5 digests of a version record. Size
 * comes first because it needs no reading, and a digest is computed only once the size has passed.
 * EntryMatches applies this to a data file and its describe file, and both must pass.
 */
#include "corvane/update/content_check.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "corvane/bundles/content_settings.h"
#include "corvane/foundation/hash_util.h"

namespace App {

bool BytesMatch(std::span<const std::uint8_t> bytes, std::int32_t size, const std::string& md5) {
    if (size > 0 && bytes.size() != static_cast<std::size_t>(size)) return false;
    return md5.empty() || Corvane::Utils::HashUtil::MD5Hash(bytes) == md5;
}

bool FileMatches(const std::string& path, std::int32_t size, const std::string& md5, bool digest) {
    std::error_code ec;
    const auto length = std::filesystem::file_size(path, ec);
    if (ec) return false;
    if (size > 0 && length != static_cast<std::uintmax_t>(size)) return false;
    if (!digest || md5.empty()) return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    Corvane::Utils::Md5Hasher hasher;
    std::vector<char> piece(1 << 20);
    while (in) {
        // The last read comes up short and sets the fail state, yet its bytes count: 2.5 MiB
        // arrives as 1, 1 and 0.5 MiB. So they are hashed before the loop tests the stream again.
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        hasher.Update(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), got));
    }
    // End of file ends the loop as well, so bad() is what tells a read error apart.
    return !in.bad() && hasher.Final() == md5;
}

bool EntryMatches(const std::string& path, const AutoUpdateItem& entry, bool digests) {
    // A describe file and a small data file are checked by digest always, so damage that keeps
    // their size is found at the next start.
    const bool small = entry.size > 0 && entry.size <= digestEveryStartSize;
    return FileMatches(path, entry.size, entry.md5, digests || small) &&
           FileMatches(path + Corvane::Core::ContentSettings::kDescribeExtension, entry.desSize,
                       entry.desMd5, /*digest=*/true);
}

}  // namespace App
