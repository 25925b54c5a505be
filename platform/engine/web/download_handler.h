#pragma once
// Download handlers: what a web request does with the body bytes it receives. The request calls
// a handler on its transfer thread while the body arrives (`Begin` once, `Receive` for each piece
// of the body) and, once the whole body arrived with a status below 400, `Finish`, which decodes
// the data into whatever the handler delivers (bytes, a file, a texture, a content bundle).
// `Begin` and `Receive` must therefore touch nothing but the handler itself (and what its own
// hook is given); the main thread reads the handler's results only once the request is done.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

/// Receives the body of one web request. A handler belongs to one request and is released with
/// it. Derive from it to deliver decoded results; the request reports a handler that refuses
/// its data as `WebRequestResult::DataProcessingError`.
class DownloadHandler {
public:
    /// Called with each piece of the body as it arrives (on the transfer thread), before the
    /// piece is stored; lets a caller hash or inspect the bytes without a second pass over them.
    using StreamHook = std::function<void(std::span<const std::uint8_t>)>;

    virtual ~DownloadHandler() = default;

    /// Caps the body at `bytes` (negative, the initial value: no cap). A response that announces
    /// a longer body, or a body that passes the cap while it arrives, stops the transfer at once
    /// and the request fails with a data-processing error; `exceededLimit` then tells why.
    void SetLengthLimit(std::int64_t bytes) { _limit = bytes; }
    /// The cap; negative for none.
    std::int64_t lengthLimit() const { return _limit; }
    /// Whether the transfer was stopped because the body passed the cap.
    bool exceededLimit() const { return _exceededAt >= 0; }
    /// The length (announced, or received so far) that passed the cap; -1 when none did.
    std::int64_t exceededLength() const { return _exceededAt; }
    /// Checks `length` (announced or received so far) against the cap and remembers a length
    /// that passes it. Called by the request; true when the body must be stopped.
    bool PassesLimit(std::int64_t length) {
        length += _lengthBase;
        if (_limit < 0 || length <= _limit) return false;
        _exceededAt = length;
        return true;
    }

    /// The response that brings the body, as `Respond` sees it.
    struct Response {
        long code = 0;                    ///< the HTTP status code (200, 206, ...)
        std::int64_t contentLength = -1;  ///< the announced body length, -1 for none
        /// The value of a response header (name without regard to ASCII case); empty when absent.
        std::function<std::string(std::string_view)> header;
    };
    /// Called once on the transfer thread before the length limit is checked and `Begin` runs,
    /// with the response that brings the body. Throwing stops the transfer; the request then
    /// fails with a data-processing error and the exception's text.
    virtual void Respond(const Response& response) { (void)response; }

    /// Called once, before the first body bytes (or at the end when the body is empty), with
    /// the body length the response announces, or -1 when it announces none.
    virtual void Begin(std::int64_t contentLength) { (void)contentLength; }

    /// Called with each piece of the body as it arrives. Returning false stops the transfer; the
    /// request then fails with a data-processing error and the text of `FailureText`.
    virtual bool Receive(std::span<const std::uint8_t> bytes) = 0;

    /// Called once the whole body arrived with a status below 400. Returns false, with the
    /// reason in `error`, when the data cannot be processed (for example an undecodable
    /// picture). Runs on a worker thread when `FinishOnWorker` is true, else on the main thread.
    [[nodiscard]] virtual bool Finish(std::string& error) {
        (void)error;
        return true;
    }

    /// Whether `Finish` is heavy enough to run on a worker thread (decoding); the request then
    /// completes in a later frame. The handler must not touch engine objects from `Finish` then.
    virtual bool FinishOnWorker() const { return false; }

    /// Whether `Finish` runs as soon as the transfer ended, on the web runtime's own finishing
    /// thread, before the transfer is handed back to the main thread: the request then completes
    /// in the first frame after `Finish`, not a frame later. Finishes run one at a time, in the
    /// order their transfers ended. Only for a `Finish` that waits on the storage and touches
    /// nothing but the handler itself.
    virtual bool FinishBeforeHandOver() const { return false; }

    /// Why `Receive` refused the data; used as the request's error text.
    virtual std::string FailureText() const { return "Failed to process the received data"; }

    /// The body bytes the handler keeps (empty when it keeps none).
    virtual std::span<const std::uint8_t> data() const { return {}; }

protected:
    /// Bytes the handler holds already before the body (a resumed file): the length limit then
    /// applies to them and the body together.
    void SetLengthBase(std::int64_t bytes) { _lengthBase = bytes; }

private:
    std::int64_t _limit = -1;
    std::int64_t _exceededAt = -1;
    std::int64_t _lengthBase = 0;
};

/// Keeps the whole body in memory. The buffer is sized from the announced body length before
/// the first byte arrives, so a large download is copied once, straight into its final place.
/// The announced length is only a claim: at most `kMaxReserve` bytes are reserved from it, a body
/// beyond that grows geometrically as it arrives, and memory is committed only a window ahead of
/// the bytes received, so a server that announces far more than it sends costs what it sends.
/// For a large body a thread of the handler's own commits that window while the bytes arrive, so
/// the transfer never waits for fresh memory.
class DownloadHandlerBuffer : public DownloadHandler {
public:
    /// The most bytes reserved from an announced length before they arrive.
    static constexpr std::size_t kMaxReserve = std::size_t{256} << 20;

    DownloadHandlerBuffer();
    /// A buffer whose `hook` sees every piece of the body as it arrives.
    explicit DownloadHandlerBuffer(StreamHook hook);
    ~DownloadHandlerBuffer() override;

    /// Sets or replaces the stream hook (before the request is sent).
    void SetStreamHook(StreamHook hook) { _hook = std::move(hook); }

    /// The body received so far (the whole body once the request is done).
    const std::vector<std::uint8_t>& bytes() const { return _bytes; }
    /// Moves the body out of the handler, which is empty afterwards.
    std::vector<std::uint8_t> TakeBytes();

    /// Reserves the announced length (up to `kMaxReserve`), backing a large buffer with huge
    /// pages.
    void Begin(std::int64_t contentLength) override;
    /// Shows the piece to the stream hook, then appends it.
    bool Receive(std::span<const std::uint8_t> bytes) override;
    /// The body received so far.
    std::span<const std::uint8_t> data() const override { return _bytes; }

private:
    class Committer;

    StreamHook _hook;
    std::vector<std::uint8_t> _bytes;
    std::unique_ptr<Committer> _committer;  // while a large reserved buffer fills
};

/// Streams the body into a file as it arrives, so a body of any size costs one block of memory:
/// the pieces are gathered and written in blocks of `kWriteBlock` bytes, not one system call per
/// piece. The file is created (or emptied) when the handler is made; `Finish` writes the last
/// block, flushes the file to the storage and closes it on a worker thread, so a finished
/// request leaves the whole body durably in the file. Whoever made the handler decides what becomes
/// of the file (rename it into place, or remove it after a failure); the handler never removes it.
///
/// Resuming: a handler made with a `Resume` keeps what the file holds (`keptLength`); the request
/// is then sent with "Range: bytes=<kept>-" and "If-Range: <validator>" (see `RangeHeader`). A
/// 206 answer whose range starts at the kept length and whose validator is the kept one appends
/// to the file, and the hook first sees the kept bytes (read back once), so a digest covers the
/// whole file. Any other good answer (200: the server ignores ranges or the file changed) empties
/// the file and starts over. A 206 that does not continue the kept part, or a 416, empties the
/// file and fails the transfer. With a validator file given, the validator of every good answer
/// (its "ETag", else its "Last-Modified") is written there before the body's first byte (removed
/// when it has none), so the file and its validator always belong to the same answer.
class DownloadHandlerFile : public DownloadHandler {
public:
    /// What a file handler keeps and where it keeps the validator.
    struct Resume {
        /// Keep the bytes the file holds and ask for the rest (else the file is emptied).
        bool keep = false;
        /// The validator the kept bytes came with; no resuming without one.
        std::string validator;
        /// Where the validator of the answer is kept; empty for nowhere.
        std::string validatorPath;
    };

    /// Opens `path` for writing, creating or emptying it; `hook` (optional) sees every piece
    /// before it is written. Throws `IOError` when the file cannot be opened.
    explicit DownloadHandlerFile(std::string path, StreamHook hook = {});
    /// How the body becomes the file's bytes.
    struct Decode {
        /// The body is one zstd frame and the file gets what it decompresses to; the hook then
        /// sees the decompressed bytes. Such a transfer is never resumed (the file is emptied
        /// and the answer's validator is not kept): a cut stream cannot be continued from the
        /// decompressed bytes alone.
        bool zstd = false;
        /// With `zstd`: a file whose bytes are the frame's prefix dictionary (the frame is a
        /// patch against it); empty for none. It is mapped, not read, and must stay unchanged
        /// while the transfer runs.
        std::string base;
        /// With `base`: sees the base's bytes once, on the transfer thread, before the first
        /// body byte; false refuses the base (the transfer fails, nothing is written).
        std::function<bool(std::span<const std::uint8_t>)> checkBase;
        /// The most decompressed bytes the file may get (negative: no cap); a frame that gives
        /// more fails the transfer. Also bounds the decoder's window.
        std::int64_t outputLimit = -1;
        /// Sees every piece of the body as it arrives, before it is decompressed (to hash it).
        StreamHook bodyHook;
    };

    /// Opens `path` for writing, keeping what it holds as `resume` says.
    DownloadHandlerFile(std::string path, StreamHook hook, Resume resume);
    /// Opens `path` for writing (emptied) to take the decoded body as `decode` says.
    DownloadHandlerFile(std::string path, StreamHook hook, Decode decode);
    /// Closes the file if it is still open.
    ~DownloadHandlerFile() override;
    DownloadHandlerFile(const DownloadHandlerFile&) = delete;
    DownloadHandlerFile& operator=(const DownloadHandlerFile&) = delete;

    /// The file's path, as given.
    const std::string& path() const { return _path; }
    /// The size of the blocks the body is written in.
    static constexpr std::size_t kWriteBlock = std::size_t{1} << 20;

    /// Bytes received so far, written or still gathered (the whole body, written, once the
    /// request is done); with a decoded body, the decoded bytes.
    /// Safe to read from any thread while the transfer runs.
    std::uint64_t length() const { return _length.load(std::memory_order_relaxed); }
    /// Bytes kept from an earlier transfer and asked to be continued (0 when none).
    std::uint64_t keptLength() const { return _kept; }
    /// Whether the answer continued the kept bytes (206).
    bool resumed() const { return _resumed; }
    /// The "Range" value that asks for what follows the kept bytes; empty when nothing is kept.
    std::string RangeHeader() const;
    /// The kept validator (the "If-Range" value).
    const std::string& validator() const { return _resume.validator; }

    /// Resumes, starts over or ignores an error answer's body (see the class).
    void Respond(const Response& response) override;

    /// Sizes the block for the announced length (a small file gets a small block).
    void Begin(std::int64_t contentLength) override;
    /// Shows the piece to the hook, then gathers it, writing each full block; false when a
    /// write fails.
    bool Receive(std::span<const std::uint8_t> bytes) override;
    /// Writes what is still gathered, flushes the file to the storage (fsync) and closes it.
    bool Finish(std::string& error) override;
    /// Flushing waits on the storage, so it runs off the main thread, right after the transfer.
    bool FinishOnWorker() const override { return true; }
    bool FinishBeforeHandOver() const override { return true; }
    /// The write failure, naming the file.
    std::string FailureText() const override { return _failure; }
    /// Writes what is still gathered and closes the file without flushing it (after a failed or
    /// abandoned transfer). Safe while an aborted transfer still delivers a last piece: that piece
    /// is then dropped.
    void Close();

private:
    struct Decoder;  // the zstd stream and the mapped base

    // Writes `bytes` whole at the file's end; false, with `_failure` set, when that fails.
    bool WriteOut(std::span<const std::uint8_t> bytes);
    // Shows file bytes to the hook and gathers them, writing each full block. Under `_lock`.
    bool Store(std::span<const std::uint8_t> bytes);
    // Decompresses a piece of the body into `Store`. Under `_lock`.
    bool Decompress(std::span<const std::uint8_t> bytes);

    std::string _path;
    StreamHook _hook;
    std::mutex _lock;  // the descriptor, against a `Close` racing an aborted transfer's last piece
    int _fd = -1;
    // Empties the file and removes the kept validator.
    void StartOver();

    std::vector<std::uint8_t> _block;  // received, not yet written
    std::atomic<std::uint64_t> _length{0};
    Resume _resume;
    std::uint64_t _kept = 0;
    bool _resumed = false;
    bool _ignore = false;  // an error answer: its body is not written
    std::string _failure;
    std::unique_ptr<Decoder> _decoder;  // a zstd body
};

}  // namespace Engine
