// Web requests against a real HTTP server on loopback, driven frame by frame.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/web/web_request.h"
#include "web/support/frames.h"
#include "web/support/loopback_server.h"
#include "web/support/temp_dir.h"

namespace {

using Corvane::Testing::LoopbackServer;
using Corvane::Testing::Reply;
using Corvane::Testing::StepUntil;
using Engine::WebRequest;
using Engine::WebRequestResult;

// Exercises web requests end to end by comparing what the client reports with what a loopback
// server received. A test registers replies by path, sends a request, steps frames until its
// operation is done and then reads the result, error text, status code and body. The fixture
// supplies the server and the player, and its Run helper covers the plain path. Tests that must
// act between sending and completion call Send themselves. Settings such as headers, the timeout
// and the allowed protocols have to be made before Send, which also needs a living player. The
// charset decoder is checked directly, without a server.
std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}
std::string Text(std::span<const std::uint8_t> b) {
    return {b.begin(), b.end()};
}

// GoogleTest builds a new fixture for each test, so the list of received requests starts empty and
// tests can index it from 0.
class WebRequestTest : public ::testing::Test {
protected:
    // Declared first so that it stops last, after the player closed its connections.
    LoopbackServer server;
    Engine::Player player;

    // Configure the request fully before passing it in, because it is sent at once. The checks
    // here are EXPECT and not ASSERT since a function that returns a value can't use ASSERT. After
    // a failed wait the caller therefore goes on with an unfinished request.
    std::shared_ptr<WebRequest> Run(std::shared_ptr<WebRequest> request) {
        auto operation = request->Send();
        EXPECT_TRUE(StepUntil(player, [&] { return operation->isDone(); }));
        EXPECT_TRUE(request->isDone());
        return request;
    }
};

TEST_F(WebRequestTest, GetDeliversBodyStatusAndHeaders) {
    server.Serve("/hello", Reply::Ok("hello web").Header("X-Answer", "42"));
    auto request = Run(WebRequest::Get(server.Url("/hello")));
    EXPECT_EQ(request->result(), WebRequestResult::Success);
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(request->responseCode(), 200);
    EXPECT_EQ(request->text(), "hello web");
    EXPECT_EQ(Text(request->data()), "hello web");
    EXPECT_EQ(request->downloadedBytes(), 9u);
    EXPECT_EQ(request->downloadProgress(), 1.0f);
    // The server sent the name as X-Answer, so this lookup in lower case also proves that header
    // names match without regard to case.
    EXPECT_EQ(request->GetResponseHeader("x-answer"), "42");
    EXPECT_EQ(server.Received().at(0).method, "GET");
}

// Records the frame in which a routine waiting on a web operation resumes. The value -1 means it
// hasn't resumed yet, which is what the test's wait condition looks for.
class Awaiter : public Engine::Behaviour {
public:
    std::int64_t resumedFrame = -1;
    // The operation is taken by value so that the coroutine frame owns a share of it while the
    // routine is suspended.
    Engine::Routine Await(std::shared_ptr<Engine::WebRequestAsyncOperation> operation) {
        co_await Engine::WaitFor(operation);
        resumedFrame = Engine::Time::frameCount();
    }
};

TEST_F(WebRequestTest, RoutineResumesInTheFrameOfCompletion) {
    server.Serve("/hello", Reply::Ok("hi"));
    auto request = WebRequest::Get(server.Url("/hello"));
    auto operation = request->Send();
    std::int64_t completedFrame = -1;
    operation->OnCompleted(
        [&](Engine::AsyncOperation&) { completedFrame = Engine::Time::frameCount(); });
    // The routine starts waiting before any frame is stepped, so the callback and the routine both
    // watch the same completion from the start.
    auto awaiter = Engine::GameObject::Create("awaiter")->AddComponent<Awaiter>();
    awaiter->StartRoutine(awaiter->Await(operation));
    ASSERT_TRUE(StepUntil(player, [&] { return awaiter->resumedFrame >= 0; }));
    // Equality is the point here: a routine resumed one frame after the callback would give
    // completedFrame + 1 and fail.
    EXPECT_EQ(awaiter->resumedFrame, completedFrame);
}

TEST_F(WebRequestTest, FailuresAreClassifiedWithTheirErrorText) {
    server.Serve("/missing", Reply::With(404, "not here"));
    server.Serve("/broken", Reply::With(500, "oops"));
    // The reply ends 500 bytes short of the length it announces. The status line has arrived by
    // then, so the case expects code 200 together with a connection error.
    server.Serve("/short", Reply::Ok(std::string(500, 'x')).CutShort(500));
    server.Serve("/stall", Reply::Ok("late").Stalled(20));
    // Nothing listens on this port, so the connection attempt itself fails and no status code
    // exists.
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(Corvane::Testing::UnusedPort()) + "/";
    // One failing request and what it must report. The error is a fragment to be found within the
    // full text, and a code of 0 means that no HTTP status was received. Only the stalled case
    // sets a timeout.
    struct Case {
        std::string url;
        int timeout;
        WebRequestResult result;
        std::string error;
        long code;
    };
    const Case cases[] = {
        {server.Url("/missing"), 0, WebRequestResult::ProtocolError, "HTTP/1.1 404 Not Found", 404},
        {server.Url("/broken"), 0, WebRequestResult::ProtocolError,
         "HTTP/1.1 500 Internal Server Error", 500},
        {refused, 0, WebRequestResult::ConnectionError, "connect", 0},
        {server.Url("/short"), 0, WebRequestResult::ConnectionError, "500 bytes remaining", 200},
        {server.Url("/stall"), 1, WebRequestResult::ConnectionError, "timed out", 0},
        {"ftp://127.0.0.1/file", 0, WebRequestResult::ConnectionError, "not supported", 0},
    };
    for (const Case& c : cases) {
        // Names the address in the output of a failing check, since all cases share the same
        // lines.
        SCOPED_TRACE(c.url);
        auto request = WebRequest::Get(c.url);
        request->SetTimeout(c.timeout);
        Run(request);
        EXPECT_EQ(request->result(), c.result);
        EXPECT_NE(request->error().find(c.error), std::string::npos) << request->error();
        EXPECT_EQ(request->responseCode(), c.code);
    }
}

TEST_F(WebRequestTest, PostSendsExactlyTheBodyAndHeadersGiven) {
    server.Serve("/post", Reply::Ok("ok"));
    // The explicit length is needed because the first byte is a NUL; built from the bare literal,
    // the string would be empty.
    const std::string body("\x00\x01binary\r\n--\xff", 13);
    auto request = WebRequest::Post(server.Url("/post"), Bytes(body), "application/octet-stream");
    request->SetRequestHeader("X-Token", "abc");
    Run(request);
    ASSERT_EQ(request->result(), WebRequestResult::Success);

    auto empty = Run(WebRequest::Post(server.Url("/post")));
    ASSERT_EQ(empty->result(), WebRequestResult::Success);

    std::string large(6 << 20, '\0');  // sent in many pieces
    // The term i * 7 repeats every 256 bytes, so alone it would hide pieces that were swapped or
    // lost in multiples of 256. Adding i / 65536 shifts the pattern for each 64 KiB block: byte 0
    // is 0, while byte 65536 is 1. The shift would repeat after 256 blocks, or 16 MiB, well beyond
    // the 6 MiB sent.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7 + i / 65536);
    auto big = Run(WebRequest::Post(server.Url("/post"), Bytes(large), "application/octet-stream"));
    ASSERT_EQ(big->result(), WebRequestResult::Success);

    // The three posts ran one after another, so index 0 is the binary body, 1 the empty one and 2
    // the large one.
    auto received = server.Received();
    ASSERT_EQ(received.size(), 3u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 6 MiB.
    EXPECT_TRUE(received[2].body == large);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, body);
    EXPECT_EQ(received[0].Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(received[0].Header("X-Token"), "abc");
    EXPECT_FALSE(received[0].HasHeader("Expect"));
    EXPECT_EQ(received[1].method, "POST");
    EXPECT_EQ(received[1].body, "");
    EXPECT_FALSE(received[1].HasHeader("Content-Type"));
}

TEST_F(WebRequestTest, FormFieldsArriveDecodedAsUtf8) {
    server.Serve("/form", Reply::Ok("ok"));
    // The values hold characters that have a meaning in form encoding. Sent unescaped, the & would
    // start another field and the + would be read as a space.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"name", "Grüße & co"}, {"sum", "1+1=2"}, {"emoji", "\xF0\x9F\x98\x80"}};
    Run(WebRequest::PostForm(server.Url("/form"), fields));
    auto r = server.Received().at(0);
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    for (const auto& [name, value] : fields)
        EXPECT_EQ(r.Param(name), value) << name;
}

TEST_F(WebRequestTest, MultipartFormArrivesAsTheServerParsesIt) {
    server.Serve("/upload", Reply::Ok("stored"));
    Engine::MultipartForm form;
    form.AddField("title", "Zoë");
    // The content imitates the start of a boundary line, a line break followed by two dashes, so a
    // parser must not split the part there. The explicit length keeps the bytes after the embedded
    // NUL.
    const std::string file("\x89PNG\r\n--not-a-boundary\x00\xff", 25);
    form.AddBinaryData("file", Bytes(file), "shot.png", "image/png");
    form.AddBinaryData("blob", Bytes("raw"), "blob.bin");
    auto request = Run(WebRequest::PostMultipart(server.Url("/upload"), std::move(form)));
    EXPECT_EQ(request->text(), "stored");

    auto r = server.Received().at(0);
    // Calling rfind with position 0 tests for a prefix; the boundary that follows is left open.
    EXPECT_EQ(r.Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    ASSERT_EQ(r.parts.size(), 3u);
    // Looks a part up by its field name and returns a copy. A missing name records a failure and
    // yields an empty part, so the remaining comparisons still run.
    auto part = [&](const std::string& name) {
        for (const auto& p : r.parts)
            if (p.name == name) return p;
        ADD_FAILURE() << "no part " << name;
        return Corvane::Testing::ReceivedPart{};
    };
    EXPECT_EQ(part("title").content, "Zoë");
    EXPECT_EQ(part("title").fileName, "");
    EXPECT_EQ(part("file").content, file);
    EXPECT_EQ(part("file").fileName, "shot.png");
    EXPECT_EQ(part("file").contentType, "image/png");
    // No type was given for this part, so it must arrive with the general binary one.
    EXPECT_EQ(part("blob").contentType, "application/octet-stream");
}

TEST_F(WebRequestTest, FileAddressesAreReadOnlyWhereTheCallerAllowsFiles) {
    Corvane::Testing::TempDir dir;
    const std::string data("file\x00bytes", 10);
    const std::string plain = dir.Write("data.bin", data);
    // In an address the # would begin a fragment, so this name can be read only if a plain path is
    // taken literally.
    const std::string spaced = dir.Write("with space #1.txt", "spaced");
    // Has to wrap the request before Run sends it, because a sent request refuses changes.
    auto withFiles = [](std::shared_ptr<WebRequest> request) {
        request->SetAllowedProtocols(Engine::WebProtocols::NetworkAndFile);
        return request;
    };

    auto byUrl = Run(withFiles(WebRequest::Get("file://" + plain)));
    EXPECT_EQ(byUrl->result(), WebRequestResult::Success);
    EXPECT_EQ(Text(byUrl->data()), data);
    // A file has no HTTP status, so the code stays 0 even on success.
    EXPECT_EQ(byUrl->responseCode(), 0);

    auto byPath = Run(withFiles(WebRequest::Get(spaced)));
    EXPECT_EQ(byPath->result(), WebRequestResult::Success) << byPath->error();
    EXPECT_EQ(byPath->text(), "spaced");

    // The / binds tighter than the +, so the folder joins the name first and the scheme is put in
    // front of the result.
    auto missing = Run(withFiles(WebRequest::Get("file://" + dir / "absent.bin")));
    EXPECT_EQ(missing->result(), WebRequestResult::ConnectionError);
    EXPECT_FALSE(missing->error().empty());

    // By default every spelling of a local file is refused, and so is a redirect to one.
    server.Serve("/jump", Reply::With(302, "").Header("Location", "file://" + plain));
    for (const std::string& url : {"file://" + plain, "FILE://" + plain, "file://localhost" + plain,
                                   plain, spaced, server.Url("/jump")}) {
        // Each address is tried as a GET and as a POST, so the refusal can't depend on the method.
        // The last address is an allowed HTTP one whose redirect leads to a file.
        for (auto request : {WebRequest::Get(url), WebRequest::Post(url, Bytes("x"), "")}) {
            EXPECT_EQ(request->allowedProtocols(), Engine::WebProtocols::Network);
            Run(request);
            EXPECT_EQ(request->result(), WebRequestResult::ConnectionError) << url;
            EXPECT_EQ(Text(request->data()).find("bytes"), std::string::npos) << url;
            EXPECT_FALSE(request->error().empty()) << url;
        }
    }
}

TEST_F(WebRequestTest, ALocalFileCompletesInTheSameFrameWhateverItsReadCosts) {
    // Stepped frames wait for their local reads: a file of a few bytes and one of 48 MB both
    // complete in the first frame after they were asked for, so the frame that sees a file does
    // not depend on how long anything took.
    Corvane::Testing::TempDir dir;
    // 48 << 20 is 50,331,648 bytes, against 10 for the small file.
    for (const std::size_t size : {std::size_t{10}, std::size_t{48} << 20}) {
        const std::string path = dir.Write(size > 10 ? "large" : "small", std::string(size, 'x'));
        auto request = WebRequest::Get(path);
        request->SetAllowedProtocols(Engine::WebProtocols::NetworkAndFile);
        auto operation = request->Send();
        const std::int64_t sent = Engine::Time::frameCount();
        std::int64_t completed = -1;
        operation->OnCompleted(
            [&](Engine::AsyncOperation&) { completed = Engine::Time::frameCount(); });
        // Three frames are stepped although one should do: a late completion then shows up as a
        // wrong frame number in the check below.
        player.StepFrames(3, 1.0f / 60);
        EXPECT_EQ(completed, sent + 1) << size;
        EXPECT_EQ(request->downloadedBytes(), size);
    }
}

TEST_F(WebRequestTest, TextFollowsTheResponseCharset) {
    // Byte E9 is é in ISO-8859-1 and must come back as the two UTF-8 bytes C3 A9. The second reply
    // names no charset and starts with a UTF-8 byte order mark, which must not reach the text.
    server.Serve("/latin1", Reply::Ok("caf\xE9", "text/plain; charset=ISO-8859-1"));
    server.Serve("/bom", Reply::Ok("\xEF\xBB\xBF{\"a\":1}", "application/json"));
    EXPECT_EQ(Run(WebRequest::Get(server.Url("/latin1")))->text(), "café");
    EXPECT_EQ(Run(WebRequest::Get(server.Url("/bom")))->text(), "{\"a\":1}");
}

TEST(DecodeText, ConvertsCharsetsAndReplacesBadBytes) {
    // Raw bytes, the charset label and the expected UTF-8 text. An empty or unknown label falls
    // back to UTF-8, labels match in either case, and a byte that can't be decoded becomes U+FFFD
    // (EF BF BD), as does a sequence cut off at the end. The literal with FF is split because the
    // b after it would otherwise be read as another hex digit.
    struct Case {
        std::string bytes;
        std::string charset;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "", "plain"},
        {"caf\xC3\xA9", "UTF-8", "café"},
        {"caf\xE9", "iso-8859-1", "café"},
        {"\x80", "windows-1252", "€"},
        {std::string("h\0i\0", 4), "UTF-16LE", "hi"},
        {std::string("\xFF\xFEh\0", 4), "utf-16", "h"},
        {"a\xFF"
         "b",
         "",
         "a\xEF\xBF\xBD"
         "b"},
        {"ok\xC3", "utf-8", "ok\xEF\xBF\xBD"},
        {"caf\xC3\xA9", "no-such-charset", "café"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Engine::DecodeText(Bytes(c.bytes), c.charset), c.text) << c.charset;
    }
}

TEST_F(WebRequestTest, ManyRequestsCompleteInTheOrderTheyFinish) {
    server.Serve("/slow", Reply::Ok("slow").Stalled(0.3));
    server.Serve("/fast", Reply::Ok("fast"));
    std::vector<std::string> order;
    std::vector<std::shared_ptr<WebRequest>> requests;
    // The slow request is sent first and must still finish last. The order among the three fast
    // ones isn't checked.
    for (const char* path : {"/slow", "/fast", "/fast", "/fast"}) {
        auto request = WebRequest::Get(server.Url(path));
        request->Send()->OnCompleted(
            [&order, path](Engine::AsyncOperation&) { order.push_back(path); });
        requests.push_back(request);
    }
    ASSERT_TRUE(StepUntil(player, [&] { return order.size() == requests.size(); }));
    EXPECT_EQ(order.back(), "/slow");
    for (auto& request : requests)
        EXPECT_EQ(request->result(), WebRequestResult::Success);
}

TEST_F(WebRequestTest, AbortEndsARequestInFlightAndDisposeReleasesIt) {
    server.Serve("/stall", Reply::Ok("late").Stalled(20));
    auto request = WebRequest::Get(server.Url("/stall"));
    auto operation = request->Send();
    // Waits until the server has the request, so that the abort hits a running transfer and not
    // one still to be started.
    ASSERT_TRUE(StepUntil(player, [&] { return server.RequestCount() == 1; }));
    request->Abort();
    // No frame is stepped after Abort, so these checks require it to finish the request and its
    // operation at once.
    EXPECT_TRUE(request->isDone());
    EXPECT_TRUE(operation->isDone());
    EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(request->error(), "Request aborted");
    request->Dispose();
    EXPECT_EQ(request->downloadHandler(), nullptr);
    // Dispose drops the download handler but must leave the error readable.
    EXPECT_EQ(request->error(), "Request aborted");
    // Gives anything left over from the aborted transfer a few frames in which to cause trouble.
    player.StepFrames(3, 1.0f / 60);
}

// The transfer thread appends the body while it arrives; the main thread must see none of it
// until the transfer handed the whole body over (and none after an abort, whose transfer may
// still be writing its last piece).
TEST_F(WebRequestTest, BodyIsSeenOnlyOnceTheTransferHandedItOver) {
    const std::string body(300 * 1024, 'b');
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "aborted" : "completed");
        // The flag is shared with the server's reply, which holds back the rest of the body until
        // it turns true. Each pass needs a new one because the previous pass left its flag set.
        auto release = std::make_shared<std::atomic<bool>>(false);
        server.Serve("/held", Reply::Ok(body).HeldAfter(1000, release));
        auto request = WebRequest::Get(server.Url("/held"));
        request->Send();
        // The byte count may move while the body is still hidden, which makes it the signal that
        // the first 1000 bytes have arrived.
        ASSERT_TRUE(StepUntil(player, [&] { return request->downloadedBytes() >= 1000; }));
        player.StepFrames(3, 1.0f / 60);
        EXPECT_TRUE(request->data().empty());
        EXPECT_EQ(request->text(), "");
        *release = true;
        if (abort) {
            // The abort follows directly on the release, when the remaining bytes may just be
            // arriving.
            request->Abort();
            EXPECT_TRUE(request->data().empty());
            player.StepFrames(3, 1.0f / 60);
            EXPECT_EQ(request->text(), "");
            continue;
        }
        // Scripts may poll the text every frame while the rest arrives.
        ASSERT_TRUE(StepUntil(player, [&] {
            (void)request->text();
            return request->isDone();
        }));
        EXPECT_EQ(request->result(), WebRequestResult::Success);
        EXPECT_EQ(request->text(), body);
    }
}

TEST_F(WebRequestTest, SendingTwiceOrChangingASentRequestIsRefused) {
    server.Serve("/hello", Reply::Ok("hi"));
    auto request = WebRequest::Get(server.Url("/hello"));
    // A line break in a value would end the header and begin another one, so it is refused when
    // set, before anything is sent.
    EXPECT_THROW(request->SetRequestHeader("Bad", "a\r\nInjected: 1"), Engine::ArgumentError);
    EXPECT_THROW(request->SetRequestHeader("", "x"), Engine::ArgumentError);
    request->Send();
    // No frame is stepped after Send, so the refusals hold from the call itself and don't wait for
    // completion.
    EXPECT_THROW(request->Send(), Engine::InvalidOperationError);
    EXPECT_THROW(request->SetTimeout(3), Engine::InvalidOperationError);
    EXPECT_THROW(request->SetRequestHeader("X", "y"), Engine::InvalidOperationError);
}

TEST(WebRequestPlayer, SendNeedsAPlayerAndAnEndingPlayerAbortsItsRequests) {
    // This case can't use the fixture, whose own player would let Send succeed.
    EXPECT_THROW(WebRequest::Get("http://127.0.0.1:1/")->Send(), Engine::InvalidOperationError);
    LoopbackServer server;
    server.Serve("/stall", Reply::Ok("late").Stalled(20));
    auto request = WebRequest::Get(server.Url("/stall"));
    {
        // The inner scope destroys the player while the request is in flight. The request is
        // declared outside so that its final state can be read afterwards.
        Engine::Player player;
        request->Send();
        StepUntil(player, [&] { return server.RequestCount() == 1; });
    }
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(request->error(), "Request aborted");
}

}  // namespace
