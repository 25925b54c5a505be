// Download handlers: the byte buffer with its stream hook, and handlers that refuse or decode
// their data, against a real HTTP server on loopback.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "foundation/temp_folder.h"
#include "platform/engine/engine.h"
#include "platform/engine/web/download_handler.h"
#include "platform/engine/web/web_request.h"
#include "web/support/frames.h"
#include "web/support/loopback_server.h"
#include "web/support/zstd_frames.h"

namespace {

using Corvane::Testing::LoopbackServer;
using Corvane::Testing::Reply;
using Corvane::Testing::StepUntil;
using Engine::WebRequest;
using Engine::WebRequestResult;

// Runs download handlers against an in-process HTTP server and checks both the bytes they end up
// with and the result the request reports. The fixture owns the server and the player; a test
// serves a body, attaches a handler to a request and calls Run, which steps frames until the
// transfer is done. Small handler subclasses refuse data or record where decoding ran, and the
// file handler is also driven directly, piece by piece, without a server. Bodies come from
// Pattern, so a lost, repeated or swapped stretch shows up in the comparison.
std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    // The i / 4096 term shifts the sequence by one in every 4096-byte stretch: byte 0 is 0, while
    // byte 4096 is 1, because 4096 * 131 is a multiple of 256. Without it the bytes would repeat
    // every 256 and swapped blocks would look alike.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
    return s;
}

class DownloadHandlerTest : public ::testing::Test {
protected:
    // Declared before the player, so it is destroyed after it and still answers while the player
    // shuts down.
    LoopbackServer server;
    Engine::Player player;

    // Passes when the operation is done, whatever its outcome, so each test checks result()
    // itself. A failed ASSERT_TRUE leaves only this helper, and the calling test goes on to its
    // own checks.
    void Run(const std::shared_ptr<WebRequest>& request) {
        auto operation = request->Send();
        ASSERT_TRUE(StepUntil(player, [&] { return operation->isDone(); }));
    }
};

TEST_F(DownloadHandlerTest, BufferIsSizedOnceAndTheHookSeesEveryByteAsItArrives) {
    const std::string body = Pattern(3 << 20);
    server.Serve("/big", Reply::Ok(body, "application/octet-stream"));
    std::string streamed;
    int pieces = 0;
    // The hook writes to locals of the test by reference, so they must outlive the transfer; Run
    // returns only after the operation is done or the frame cap is reached.
    auto handler =
        std::make_shared<Engine::DownloadHandlerBuffer>([&](std::span<const std::uint8_t> bytes) {
            streamed.append(bytes.begin(), bytes.end());
            ++pieces;
        });
    auto request = WebRequest::Create(server.Url("/big"), "GET");
    request->SetDownloadHandler(handler);
    Run(request);
    ASSERT_EQ(request->result(), WebRequestResult::Success);
    EXPECT_EQ(streamed, body);
    // More than one call shows that the hook ran during the transfer and was not handed the
    // finished 3 MiB in one go.
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(std::string(handler->bytes().begin(), handler->bytes().end()), body);
    EXPECT_EQ(handler->bytes().capacity(), body.size());  // reserved from Content-Length
    EXPECT_EQ(request->downloadedBytes(), body.size());
}

TEST_F(DownloadHandlerTest, AnnouncedLengthIsOnlyAClaimTheBufferReservesWithinBounds) {
    using Engine::DownloadHandlerBuffer;
    // 64 KiB are really sent; the two claims are one byte over the reserve limit and 1 TiB.
    const std::string sent = Pattern(64 << 10);
    // A server that announces far more than it sends: the claim never turns into an allocation
    // of its size, and the request fails on the missing bytes.
    for (std::size_t claimed : {DownloadHandlerBuffer::kMaxReserve + 1, std::size_t{1} << 40}) {
        SCOPED_TRACE(claimed);
        // CutShort takes the number of bytes to announce on top of the body, so the body's size is
        // subtracted to make the announced length equal to the claim. The subtraction is unsigned:
        // a claim below 65536 would wrap around.
        server.Serve("/claims",
                     Reply::Ok(sent, "application/octet-stream").CutShort(claimed - sent.size()));
        auto handler = std::make_shared<DownloadHandlerBuffer>();
        auto request = WebRequest::Create(server.Url("/claims"), "GET");
        request->SetDownloadHandler(handler);
        Run(request);
        EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
        EXPECT_LE(handler->bytes().capacity(), DownloadHandlerBuffer::kMaxReserve);
        // The bytes that did arrive stay in the buffer although the request failed.
        EXPECT_EQ(handler->bytes().size(), sent.size());
    }
    // A large body whose memory is committed ahead of its bytes arrives whole and in order.
    const std::string body = Pattern(12 << 20);
    server.Serve("/large", Reply::Ok(body, "application/octet-stream"));
    auto handler = std::make_shared<DownloadHandlerBuffer>();
    auto request = WebRequest::Create(server.Url("/large"), "GET");
    request->SetDownloadHandler(handler);
    Run(request);
    ASSERT_EQ(request->result(), WebRequestResult::Success);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two 12 MiB strings.
    EXPECT_TRUE(std::string(handler->bytes().begin(), handler->bytes().end()) == body);
}

TEST_F(DownloadHandlerTest, AbortOrDisposeFromTheStreamHookStopsTheTransferSafely) {
    server.Serve("/big", Reply::Ok(Pattern(4 << 20), "application/octet-stream"));
    for (bool dispose : {false, true}) {
        SCOPED_TRACE(dispose ? "dispose" : "abort");
        auto request = WebRequest::Create(server.Url("/big"), "GET");
        int pieces = 0;
        // The hook gets a raw pointer because the request holds the handler that holds the hook; a
        // shared pointer here would close a cycle. The local request keeps the pointer valid for
        // the whole of Run.
        request->SetDownloadHandler(std::make_shared<Engine::DownloadHandlerBuffer>(
            [&, raw = request.get()](std::span<const std::uint8_t>) {
                ++pieces;
                dispose ? raw->Dispose() : raw->Abort();
            }));
        Run(request);
        // The first piece stops the transfer, so no second one may reach the hook although 4 MiB
        // were on offer.
        EXPECT_EQ(pieces, 1);
        EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
        EXPECT_EQ(request->error(), "Request aborted");
        // Both ways end with the same result and error text; they differ in that Dispose also lets
        // go of the handler, while Abort leaves it attached.
        EXPECT_EQ(request->downloadHandler() == nullptr, dispose);
    }
}

// Returning false from Receive ends the transfer as a data processing error, and FailureText
// becomes the request's error.
class RefusingHandler : public Engine::DownloadHandler {
public:
    bool Receive(std::span<const std::uint8_t>) override { return false; }
    std::string FailureText() const override { return "refused the bytes"; }
};

// Where `Finish` runs: on the main thread, on a worker, or before the hand-over.
enum class FinishAt { Main, Worker, BeforeHandOver };

// Accepts a body that starts with 'O' and records whether and where Finish ran. The two overrides
// below turn the chosen FinishAt into the answers the request asks for; for Main both are false.
class DecodingHandler : public Engine::DownloadHandlerBuffer {
public:
    explicit DecodingHandler(bool onWorker) : _at(onWorker ? FinishAt::Worker : FinishAt::Main) {}
    explicit DecodingHandler(FinishAt at) : _at(at) {}
    bool Finish(std::string& error) override {
        // Finish may run on another thread while the test reads these flags from its own, hence
        // the atomics.
        finishedOnMain = std::this_thread::get_id() == mainThread;
        // Set before the check, so it tells that decoding was tried, not that it succeeded.
        finished = true;
        // The empty test comes first, since an empty body has no byte 0 to look at.
        if (bytes().empty() || bytes()[0] != 'O') {
            error = "not an O-file";
            return false;
        }
        return true;
    }
    bool FinishOnWorker() const override { return _at == FinishAt::Worker; }
    bool FinishBeforeHandOver() const override { return _at == FinishAt::BeforeHandOver; }
    // Taken when the handler is constructed, so the handler must be created on the thread that
    // steps the player.
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> finishedOnMain{false};
    std::atomic<bool> finished{false};

private:
    FinishAt _at;
};

TEST_F(DownloadHandlerTest, DataTheHandlerCannotProcessIsADataProcessingError) {
    server.Serve("/good", Reply::Ok("O-data"));
    server.Serve("/bad", Reply::Ok("X-data"));

    auto refused = WebRequest::Create(server.Url("/good"), "GET");
    refused->SetDownloadHandler(std::make_shared<RefusingHandler>());
    Run(refused);
    EXPECT_EQ(refused->result(), WebRequestResult::DataProcessingError);
    EXPECT_EQ(refused->error(), "refused the bytes");

    for (FinishAt at : {FinishAt::Main, FinishAt::Worker, FinishAt::BeforeHandOver}) {
        SCOPED_TRACE(static_cast<int>(at));
        auto good = WebRequest::Create(server.Url("/good"), "GET");
        auto goodHandler = std::make_shared<DecodingHandler>(at);
        good->SetDownloadHandler(goodHandler);
        Run(good);
        EXPECT_EQ(good->result(), WebRequestResult::Success);
        EXPECT_TRUE(goodHandler->finished);
        // Worker and BeforeHandOver must both run Finish away from the main thread.
        EXPECT_EQ(goodHandler->finishedOnMain, at == FinishAt::Main);

        auto bad = WebRequest::Create(server.Url("/bad"), "GET");
        bad->SetDownloadHandler(std::make_shared<DecodingHandler>(at));
        Run(bad);
        EXPECT_EQ(bad->result(), WebRequestResult::DataProcessingError);
        EXPECT_EQ(bad->error(), "not an O-file");
    }
}

TEST_F(DownloadHandlerTest, AnErrorStatusIsReportedBeforeTheHandlerDecodes) {
    // The body starts with 'O', so DecodingHandler would accept it; only the 404 status can make
    // this request fail.
    server.Serve("/missing", Reply::With(404, "O-looks-fine"));
    for (FinishAt at : {FinishAt::Main, FinishAt::BeforeHandOver}) {
        auto request = WebRequest::Create(server.Url("/missing"), "GET");
        auto handler = std::make_shared<DecodingHandler>(at);
        request->SetDownloadHandler(handler);
        Run(request);
        EXPECT_EQ(request->result(), WebRequestResult::ProtocolError);
        // The result alone would not show that decoding was skipped; the flag does.
        EXPECT_FALSE(handler->finished);
    }
}

// The file handler gathers pieces into blocks: whatever the pieces' sizes around the block's
// edges, the file holds the body in order once `Finish` has run, and nothing before the first
// full block is on disk yet.
TEST(DownloadHandlerFileTest, PiecesOfAnySizeAreWrittenInOrderInBlocks) {
    constexpr std::size_t kBlock = Engine::DownloadHandlerFile::kWriteBlock;
    const Corvane::Testing::TempFolder folder;  // of this test alone: runs may go side by side
    const std::string dir = folder.Path().string();
    // The sizes end pieces before, on and past a block's edge. In {kBlock - 1, 1, 1} the second
    // piece fills the block and the third leaves one byte for Finish; in the fourth case a piece
    // longer than two blocks arrives while five bytes are already waiting.
    const std::vector<std::vector<std::size_t>> cases = {
        {1, 2, 3},
        {kBlock - 1, 1, 1},
        {kBlock, 7},
        {5, kBlock * 2 + 3, kBlock - 5, 9},
        {kBlock / 3, kBlock / 3, kBlock / 3, kBlock / 3, kBlock * 3},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        std::size_t total = 0;
        for (std::size_t n : cases[c])
            total += n;
        const std::string body = Pattern(total);
        const std::string path = dir + "/blocks" + std::to_string(c);
        std::string hooked;
        Engine::DownloadHandlerFile file(path, [&](std::span<const std::uint8_t> piece) {
            hooked.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        });
        std::size_t at = 0;
        for (std::size_t n : cases[c]) {
            // Each piece is a view into body starting at the running offset, so the pieces joined
            // together give body again.
            ASSERT_TRUE(file.Receive({reinterpret_cast<const std::uint8_t*>(body.data()) + at, n}));
            at += n;
        }
        EXPECT_EQ(file.length(), total);
        if (total < kBlock) {
            // file_size throws for a missing file, so this also needs the file to exist, still
            // empty, before Finish.
            EXPECT_EQ(std::filesystem::file_size(path), 0u);
        }
        std::string error;
        ASSERT_TRUE(file.Finish(error)) << error;
        // Read while the handler is still alive, so Finish itself must have brought the last bytes
        // to the file, not the destructor.
        std::ifstream in(path, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(written == body);
        EXPECT_TRUE(hooked == body);
        std::filesystem::remove(path);
    }
}

// A zstd body is decompressed into the file while it arrives; the hook sees the decompressed
// bytes. A frame that does not decode, ends early, is followed by more bytes or gives more than
// the cap fails the transfer, and so does a patch whose base the caller refuses.
TEST_F(DownloadHandlerTest, AZstdBodyIsDecompressedIntoTheFileAndABadOneFailsTheTransfer) {
    const std::string plain = Pattern(3 << 20) + std::string(1 << 20, 'z');
    const std::string base = Pattern(2 << 20);
    std::string changed = base;
    // Five bytes replace five, so the result keeps the base's 2 MiB, and the patch made against
    // that base has to stay below 4096 bytes.
    changed.replace(1000, 5, "patch");
    const std::string frame = Corvane::Testing::ZstdFrame(plain);
    const std::string patch = Corvane::Testing::ZstdFrame(changed, &base);
    ASSERT_LT(patch.size(), 4096u);
    const Corvane::Testing::TempFolder folder;  // of this test alone: runs may go side by side
    const std::string dir = folder.Path().string();
    const std::string basePath = dir + "/zstd-base";
    // The temporary stream is closed at the end of this statement, so the base is complete on disk
    // before a handler opens it.
    std::ofstream(basePath, std::ios::binary) << base;

    std::string flipped = frame;
    // Byte 4 is the first one after the four-byte magic number, so the data still begins like a
    // zstd frame.
    flipped[4] = static_cast<char>(flipped[4] ^ 0x40);  // the frame header
    struct Case {
        const char* what;
        std::string body;
        bool withBase;
        bool acceptBase;
        std::int64_t cap;
        const char* error;  // none: the file holds `want`
        std::string want;
    };
    // The cap is inclusive: plain has 4194304 bytes, which pass with a cap of 4194304 and fail
    // with 4194303. A cap of -1 sets no limit.
    const Case cases[] = {
        {"a frame", frame, false, true, -1, nullptr, plain},
        {"a frame at its cap", frame, false, true, static_cast<std::int64_t>(plain.size()), nullptr,
         plain},
        {"a patch", patch, true, true, -1, nullptr, changed},
        {"a patch whose base is refused", patch, true, false, -1, "is not the file the patch", ""},
        {"a patch without its base", patch, false, true, -1, "Could not decompress", ""},
        {"a frame cut short", frame.substr(0, frame.size() / 2), false, true, -1, "ends early", ""},
        {"a damaged header", flipped, false, true, -1, "Could not decompress", ""},
        {"no frame at all", "plain text", false, true, -1, "Could not decompress", ""},
        {"bytes after the frame", frame + "tail", false, true, -1, "data follows", ""},
        {"more than the cap", frame, false, true, static_cast<std::int64_t>(plain.size()) - 1,
         "gives more than", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.Serve("/z", Reply::Ok(c.body, "application/zstd"));
        const std::string path = dir + "/zstd-out";
        std::string hooked;
        Engine::DownloadHandlerFile::Decode decode;
        decode.zstd = true;
        decode.outputLimit = c.cap;
        bool baseSeen = false;
        if (c.withBase) {
            decode.base = basePath;
            // The callback is given the content of the base and its answer decides whether the
            // patch is applied. It captures locals of this loop pass, which outlive the request's
            // run.
            decode.checkBase = [&](std::span<const std::uint8_t> bytes) {
                baseSeen = bytes.size() == base.size();
                return c.acceptBase;
            };
        }
        auto handler = std::make_shared<Engine::DownloadHandlerFile>(
            path,
            [&](std::span<const std::uint8_t> piece) {
                hooked.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            },
            std::move(decode));
        auto request = WebRequest::Create(server.Url("/z"), "GET");
        request->SetDownloadHandler(handler);
        Run(request);
        if (!c.error) {
            ASSERT_EQ(request->result(), WebRequestResult::Success) << request->error();
            std::ifstream in(path, std::ios::binary);
            const std::string written((std::istreambuf_iterator<char>(in)), {});
            EXPECT_TRUE(written == c.want);
            EXPECT_TRUE(hooked == c.want);
            EXPECT_EQ(handler->length(), c.want.size());
            // The check must have seen a base of full size when one was set, and must not have run
            // otherwise.
            EXPECT_EQ(baseSeen, c.withBase);
        } else {
            EXPECT_EQ(request->result(), WebRequestResult::DataProcessingError);
            EXPECT_NE(request->error().find(c.error), std::string::npos) << request->error();
        }
        // The handler and the request are both still alive here, so the file is closed explicitly
        // before it is removed and its path is used by the next case.
        handler->Close();
        std::filesystem::remove(path);
    }
}

// A write that fails on the last, gathered block is the failure `Finish` reports.
TEST(DownloadHandlerFileTest, AFailedWriteOfTheLastBlockFailsFinish) {
    // On Linux every write to this device fails as if the disk were full; elsewhere the test is
    // skipped.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Engine::DownloadHandlerFile file("/dev/full");
    const std::string body = Pattern(100);
    // 100 bytes do not fill a block, so Receive only gathers them and succeeds; the write, and
    // with it the error, comes in Finish.
    ASSERT_TRUE(file.Receive({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}));
    std::string error;
    EXPECT_FALSE(file.Finish(error));
    EXPECT_NE(error.find("Could not write /dev/full"), std::string::npos) << error;
}

}  // namespace
