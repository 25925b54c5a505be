// What the content build publishes beside its files: zstd frames of data and describe files
// where they save enough, and patches of an update's data files from the installed ones. The
// frames are opened with the library here, the way a host opens them.

#define ZSTD_STATIC_LINKING_ONLY
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "corvane/foundation/hash_util.h"
#include "corvane/pack/detail/compress.h"
#include "corvane/pack/pack.h"
#include "corvane/update/auto_update_config.h"
#include "foundation/temp_folder.h"
#include "pack/packed_project.h"

using namespace Corvane;
using Corvane::Testing::Put;
using Corvane::Testing::TempFolder;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> Random(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

std::string Text(std::size_t size, std::uint32_t seed) {
    static const char* words[] = {"lantern", "harbour", "copper", "meadow", "signal", "ember"};
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < size)
        out.append(words[rng() % 6]).append(rng() % 9 == 0 ? ".\n" : " ");
    out.resize(size);
    return out;
}

// Decompresses one frame, with `prefix` as its prefix when given; the frame must name its
// content size.
std::vector<std::uint8_t> Unzstd(const std::vector<std::uint8_t>& frame,
                                 const std::vector<std::uint8_t>* prefix = nullptr) {
    const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
    EXPECT_NE(size, ZSTD_CONTENTSIZE_UNKNOWN);
    EXPECT_NE(size, ZSTD_CONTENTSIZE_ERROR);
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return {};
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, 31);
    if (prefix) ZSTD_DCtx_refPrefix(dctx, prefix->data(), prefix->size());
    std::vector<std::uint8_t> out(size);
    ZSTD_inBuffer in{frame.data(), frame.size(), 0};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    std::size_t left = 1;
    while (left != 0 && !ZSTD_isError(left) && (in.pos < in.size || o.pos < o.size))
        left = ZSTD_decompressStream(dctx, &o, &in);
    ZSTD_freeDCtx(dctx);
    EXPECT_EQ(left, 0u) << (ZSTD_isError(left) ? ZSTD_getErrorName(left) : "frame not ended");
    out.resize(o.pos);
    return out;
}

// "<stem><i><ext>"
std::string Numbered(const char* stem, int i, const char* ext) {
    std::string name = stem;
    name += std::to_string(i);
    name += ext;
    return name;
}

json Record(const fs::path& out) {
    std::ifstream in(out / "update.txt");
    return json::parse(in);
}

const json& Entry(const json& record, const std::string& file) {
    for (const auto& e : record["list"])
        if (e["file"] == file) return e;
    static const json none;
    ADD_FAILURE() << "the record lists no " << file;
    return none;
}

// The sibling named by `sizeKey`/`md5Key` of an entry: present exactly when `expected`, and
// then a frame of the plain file with the recorded length and digest.
void ExpectSibling(const fs::path& out, const json& entry, const std::string& plainName,
                   const char* sizeKey, const char* md5Key, bool expected) {
    const fs::path plain = out / plainName, zst = out / (plainName + ".zst");
    ASSERT_EQ(entry.contains(sizeKey), expected) << plainName << " " << entry.dump();
    EXPECT_EQ(fs::exists(zst), expected) << zst;
    if (!expected) return;
    const auto frame = Bytes(zst);
    EXPECT_EQ(entry[sizeKey].get<std::uint64_t>(), frame.size());
    EXPECT_EQ(entry[md5Key], Utils::HashUtil::MD5Hash(frame));
    EXPECT_LE(frame.size() * 100, fs::file_size(plain) * 95);
    EXPECT_EQ(Unzstd(frame), Bytes(plain)) << plainName;
}

Pack::PackSummary PackInto(const fs::path& project, const fs::path& out,
                           std::optional<fs::path> since = std::nullopt,
                           std::vector<std::string>* steps = nullptr) {
    Pack::PackOptions o;
    o.project = project;
    o.out = out;
    o.since = since;
    if (steps) o.progress = [steps](const Pack::Progress& p) { steps->push_back(p.label); };
    return Pack::RunPack(o);
}

}  // namespace

// Text compresses, random bytes do not: only the data file of text gets its frame. A describe
// file's frame, where there is one, opens to the describe file.
TEST(PackCompression, FramesArePublishedWhereTheySaveEnough) {
    TempFolder tmp;
    const fs::path game = tmp.Path() / "game";
    Put(game / "project.json", R"({"identifier": "z", "version": "1.0.0", "dataFiles": [
        {"name": "text.bin", "bundles": ["app/notes"]}, {"name": "noise.bin", "bundles": ["*"]}]})");
    for (int i = 0; i < 40; ++i) {
        Put(game / "content/Notes" / Numbered("n", i, ".txt"), Text(20000, i));
        Put(game / "content/Noise" / Numbered("r", i, ".bytes"), Random(20000, i));
    }
    // A stale frame of an earlier build beside a file that no longer compresses goes.
    Put(tmp.Path() / "out/noise.bin.zst", std::string("stale"));
    const auto summary = PackInto(game, tmp.Path() / "out");
    const json record = Record(tmp.Path() / "out");
    const struct {
        const char* file;
        bool compresses;
    } cases[] = {{"text.bin", true}, {"noise.bin", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const json& e = Entry(record, c.file);
        ExpectSibling(tmp.Path() / "out", e, c.file, "zsize", "zmd5", c.compresses);
        ExpectSibling(tmp.Path() / "out", e, std::string(c.file) + ".des", "desZsize", "desZmd5",
                      e.contains("desZsize"));
        EXPECT_FALSE(e.contains("patch"));
    }
    ASSERT_EQ(summary.files.size(), 2u);
    EXPECT_GT(summary.files[0].zsize, 0u);
    EXPECT_EQ(summary.files[1].zsize, 0u);

    // Without compression the same build leaves only the plain files, and its record names no
    // frame (the earlier build's frames go).
    Pack::PackOptions plainOnly;
    plainOnly.project = game;
    plainOnly.out = tmp.Path() / "out";
    plainOnly.compress = false;
    Pack::RunPack(plainOnly);
    const json plainRecord = Record(tmp.Path() / "out");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const json& e = Entry(plainRecord, c.file);
        ExpectSibling(tmp.Path() / "out", e, c.file, "zsize", "zmd5", false);
        ExpectSibling(tmp.Path() / "out", e, std::string(c.file) + ".des", "desZsize", "desZmd5",
                      false);
    }
}

// One asset of ten edited in each of four bundles: the update's data file gets a patch from the
// installed one, which the library turns back into the new file and which is a small part of
// it. The record still reads as before for the record reader of the host.
TEST(PackCompression, AnUpdateOfAFewEditedAssetsShipsAPatch) {
    TempFolder tmp;
    const fs::path game = tmp.Path() / "game";
    auto project = [&](const std::string& version) {
        Put(game / "project.json",
            R"({"identifier": "z", "version": ")" + version + R"(", "dataFiles": [
                {"name": "data.bin", "bundles": ["*"]}]})");
    };
    project("1.0.0");
    for (int b = 0; b < 4; ++b)
        for (int a = 0; a < 10; ++a)
            Put(game / "content" / Numbered("Set", b, "") / Numbered("a", a, ".bytes"),
                Random(30000, b * 100 + a));
    PackInto(game, tmp.Path() / "v1");
    project("1.0.1");
    for (int b = 0; b < 4; ++b)
        Put(game / "content" / Numbered("Set", b, "") / "a3.bytes", Random(30000, 7777 + b));
    std::vector<std::string> steps;
    const auto summary = PackInto(game, tmp.Path() / "v2", tmp.Path() / "v1", &steps);
    EXPECT_EQ(summary.bundles, 4);  // the four sets (the manifest is as it was)
    // Compressing and patching are steps of the progress display.
    for (const char* step :
         {"wrote and compressed data-1.0.1.bin", "patched data-1.0.1.bin from data.bin"})
        EXPECT_NE(std::find(steps.begin(), steps.end(), step), steps.end()) << step;

    const auto base = Bytes(tmp.Path() / "v1/data.bin");
    const auto built = Bytes(tmp.Path() / "v2/data-1.0.1.bin");
    const json record = Record(tmp.Path() / "v2");
    const json& e = Entry(record, "data-1.0.1.bin");
    ASSERT_TRUE(e.contains("patch")) << e.dump();
    const json& patch = e["patch"];
    const std::string baseMd5 = Utils::HashUtil::MD5Hash(base);
    EXPECT_EQ(patch["from"], "data.bin");
    EXPECT_EQ(patch["fromMd5"], baseMd5);
    EXPECT_EQ(patch["file"], "data-1.0.1.bin.from-" + baseMd5.substr(0, 12) + ".patch");
    EXPECT_EQ(e["md5"], Utils::HashUtil::MD5Hash(built));
    const auto frame = Bytes(tmp.Path() / "v2" / patch["file"].get<std::string>());
    EXPECT_EQ(patch["size"].get<std::uint64_t>(), frame.size());
    EXPECT_EQ(patch["md5"], Utils::HashUtil::MD5Hash(frame));
    EXPECT_LT(frame.size() * 5, built.size()) << frame.size() << " of " << built.size();
    EXPECT_TRUE(Unzstd(frame, &base) == built);
    EXPECT_EQ(summary.files.at(0).patchFrom, "data.bin");
    EXPECT_TRUE(fs::exists(tmp.Path() / "v2/data-1.0.1.bin"));  // the whole file stays published

    // The host's record reader: apart from the new fields, the same entries as from the
    // record without them.
    const auto dropNewFields = [](json r) {
        for (auto& entry : r["list"])
            for (const char* key : {"zsize", "zmd5", "desZsize", "desZmd5", "patch"})
                entry.erase(key);
        return r;
    };
    std::string error;
    const auto withFields = App::AutoUpdateConfig::FromJson(record.dump(), &error);
    ASSERT_TRUE(withFields) << error;
    const auto without = App::AutoUpdateConfig::FromJson(dropNewFields(record).dump());
    ASSERT_TRUE(without);
    EXPECT_EQ(dropNewFields(json::parse(withFields->ToJson())), json::parse(without->ToJson()));
    ASSERT_EQ(withFields->list.size(), 2u);
    EXPECT_EQ(withFields->list[1].md5, e["md5"]);

    // Every asset edited: a patch would save nothing against the file, and none is published.
    project("1.0.2");
    for (int b = 0; b < 4; ++b)
        for (int a = 0; a < 10; ++a)
            Put(game / "content" / Numbered("Set", b, "") / Numbered("a", a, ".bytes"),
                Random(30000, 5000 + b * 100 + a));
    PackInto(game, tmp.Path() / "v3", tmp.Path() / "v1");
    EXPECT_FALSE(Entry(Record(tmp.Path() / "v3"), "data-1.0.2.bin").contains("patch"));
    for (const auto& f : fs::directory_iterator(tmp.Path() / "v3"))
        EXPECT_NE(f.path().extension(), ".patch") << f.path();
}

// A base and a new file that together pass the largest window get no patch; neither is read
// (the files here are sparse).
TEST(PackCompression, NoPatchPastTheLargestWindow) {
    TempFolder tmp;
    const fs::path base = tmp.Path() / "base.bin", target = tmp.Path() / "new.bin";
    std::ofstream(base).put('x');
    std::ofstream(target).put('y');
    fs::resize_file(base, Pack::detail::kMaxPatchSpan / 2 + 1);
    fs::resize_file(target, Pack::detail::kMaxPatchSpan / 2);
    bool named = false;
    const auto patch = Pack::detail::WritePatch(base, target, [&](const std::string&) {
        named = true;
        return tmp.Path() / "p.patch";
    });
    EXPECT_FALSE(patch);
    EXPECT_FALSE(named);
    EXPECT_FALSE(fs::exists(tmp.Path() / "p.patch"));
}
