/*
 * Checks a rendered picture against a stored PNG and, when they disagree, leaves files on disk
 * that show how. A call first settles from the environment whether to replace the reference;
 * otherwise it reads and decodes the reference, compares the sizes and then walks the pixels, each
 * step relying on the one before it. The failures of a comparison go through one helper that
 * writes the pictures and returns the text to append to the message. Nothing is kept between
 * calls, and both folders are fixed when the program is built.
 */
#include "graphics/support/picture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

namespace RenderTest {

namespace fs = std::filesystem;

namespace {

fs::path ReferencePath(const std::string& name) {
    return fs::path(CORVANE_REFERENCE_DIR) / (name + ".png");
}

// The folder error in `ec` is not read: if the folder is missing, the stream fails to open and its
// state makes the result false.
bool WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Writes the actual picture (and the difference picture when there is one) and names them.
std::string WriteEvidence(const Engine::Texture2D& actual, const Engine::Texture2D* diff,
                          const std::string& name) {
    const fs::path dir = PictureOutputDir();
    const fs::path actualPath = dir / (name + ".actual.png");
    std::string out;
    // A path is named only if its file was written, so a failed write shortens the message and
    // leaves the test's own failure visible.
    if (WriteFile(actualPath, actual.EncodeToPNG()))
        out += "\n  rendered picture: " + actualPath.string();
    if (diff) {
        const fs::path diffPath = dir / (name + ".diff.png");
        if (WriteFile(diffPath, diff->EncodeToPNG()))
            out += "\n  difference picture: " + diffPath.string();
    }
    return out;
}

}  // namespace

std::string PictureOutputDir() {
    return CORVANE_PICTURE_OUTPUT_DIR;
}

::testing::AssertionResult MatchesReference(const Engine::Texture2D& actual,
                                            const std::string& name, PictureTolerance tolerance,
                                            bool mayUpdate) {
    const fs::path reference = ReferencePath(name);
    const char* update = std::getenv("CORVANE_UPDATE_REFERENCES");
    // Unset, empty and "0" all mean compare; any other value, even "false", overwrites the
    // reference.
    if (mayUpdate && update && *update && std::string(update) != "0") {
        if (!WriteFile(reference, actual.EncodeToPNG()))
            return ::testing::AssertionFailure() << "cannot write reference " << reference;
        std::cout << "[picture] reference written: " << reference.string() << "\n";
        return ::testing::AssertionSuccess();
    }
    std::ifstream in(reference, std::ios::binary);
    // A missing file gives an empty vector here, which the check below reports in the same way as
    // bytes that do not decode.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto expectedPicture = std::make_shared<Engine::Texture2D>(1, 1);
    Engine::Texture2D& expected = *expectedPicture;
    if (bytes.empty() || !expected.LoadImage(bytes))
        return ::testing::AssertionFailure() << "no reference picture " << reference.string()
                                             << " (make it with CORVANE_UPDATE_REFERENCES=1)"
                                             << WriteEvidence(actual, nullptr, name);
    // The loop below uses one x and y for both pictures and the difference picture, so unequal
    // sizes have to end here.
    if (expected.width() != actual.width() || expected.height() != actual.height())
        return ::testing::AssertionFailure()
               << name << ": rendered " << actual.width() << " x " << actual.height()
               << ", reference " << expected.width() << " x " << expected.height()
               << WriteEvidence(actual, nullptr, name);

    auto diffPicture = std::make_shared<Engine::Texture2D>(actual.width(), actual.height());
    Engine::Texture2D& diff = *diffPicture;
    long long bad = 0;
    int worst = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const Engine::Color32 a = actual.GetPixel(x, y), e = expected.GetPixel(x, y);
            // The subtraction is done in int, so 10 against 200 gives 190 and does not wrap as a
            // byte would.
            auto d = [](int p, int q) { return p > q ? p - q : q - p; };
            const int delta = std::max({d(a.r, e.r), d(a.g, e.g), d(a.b, e.b), d(a.a, e.a)});
            worst = std::max(worst, delta);
            // Dividing the sum by 12 gives a quarter of the mean brightness: white becomes 765 /
            // 12 = 63, dark enough for the red to stand out.
            const auto dim = static_cast<std::uint8_t>((e.r + e.g + e.b) / 12);
            if (delta > tolerance.channel) {
                ++bad;
                diff.SetPixel(x, y, {255, 0, 0, 255});
            } else {
                diff.SetPixel(x, y, {dim, dim, dim, 255});
            }
        }
    }
    const double total = static_cast<double>(actual.width()) * actual.height();
    // With the default fraction, a 64 x 64 picture allows 4096 * 0.002 = 8.192 pixels: 8 bad ones
    // pass and 9 fail.
    if (static_cast<double>(bad) <= tolerance.pixels * total) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << name << ": " << bad << " of " << static_cast<long long>(total)
           << " pixels differ by more than " << tolerance.channel << " (largest difference "
           << worst << "; allowed " << static_cast<long long>(tolerance.pixels * total) << ")"
           << WriteEvidence(actual, &diff, name);
}

}  // namespace RenderTest
