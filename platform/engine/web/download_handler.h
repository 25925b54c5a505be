#pragma once
// Download handlers: what a web request does with the body bytes it receives. The request calls
// a handler on the main thread while it pumps its transfers (`Begin` once, `Receive` for each
// piece of the body) and, once the whole body arrived with a status below 400, `Finish`, which
// decodes the data into whatever the handler delivers (bytes, a texture, a content bundle).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace Engine {

/// Receives the body of one web request. A handler belongs to one request and is released with
/// it. Derive from it to deliver decoded results; the request reports a handler that refuses
/// its data as `WebRequestResult::DataProcessingError`.
class DownloadHandler {
public:
    virtual ~DownloadHandler() = default;

    /// Called once, before the first body bytes (or at the end when the body is empty), with
    /// the body length the response announces, or -1 when it announces none.
    virtual void Begin(std::int64_t contentLength) { (void)contentLength; }

    /// Called with each piece of the body as it arrives. Returning false stops the transfer; the
    /// request then fails with a data-processing error and the text of `FailureText`.
    virtual bool Receive(std::span<const std::uint8_t> bytes) = 0;

    /// Called once the whole body arrived with a status below 400. Returns false, with the
    /// reason in `error`, when the data cannot be processed (for example an undecodable
    /// picture). Runs on a worker thread when `FinishOnWorker` is true, else on the main thread.
    virtual bool Finish(std::string& error) {
        (void)error;
        return true;
    }

    /// Whether `Finish` is heavy enough to run on a worker thread (decoding); the request then
    /// completes in a later frame. The handler must not touch engine objects from `Finish` then.
    virtual bool FinishOnWorker() const { return false; }

    /// Why `Receive` refused the data; used as the request's error text.
    virtual std::string FailureText() const { return "Failed to process the received data"; }

    /// The body bytes the handler keeps (empty when it keeps none).
    virtual std::span<const std::uint8_t> data() const { return {}; }
};

/// Keeps the whole body in memory. The buffer is sized from the announced body length before
/// the first byte arrives, so a large download is copied once, straight into its final place.
class DownloadHandlerBuffer : public DownloadHandler {
public:
    /// Called with each piece of the body as it arrives (on the main thread), before the piece
    /// is stored; lets a caller hash or inspect the bytes without a second pass over them.
    using StreamHook = std::function<void(std::span<const std::uint8_t>)>;

    DownloadHandlerBuffer() = default;
    /// A buffer whose `hook` sees every piece of the body as it arrives.
    explicit DownloadHandlerBuffer(StreamHook hook) : _hook(std::move(hook)) {}

    /// Sets or replaces the stream hook (before the request is sent).
    void SetStreamHook(StreamHook hook) { _hook = std::move(hook); }

    /// The body received so far (the whole body once the request is done).
    const std::vector<std::uint8_t>& bytes() const { return _bytes; }
    /// Moves the body out of the handler, which is empty afterwards.
    std::vector<std::uint8_t> TakeBytes() { return std::move(_bytes); }

    /// Reserves the announced length (up to 1 GiB), backing a large buffer with huge pages.
    void Begin(std::int64_t contentLength) override;
    /// Shows the piece to the stream hook, then appends it.
    bool Receive(std::span<const std::uint8_t> bytes) override;
    /// The body received so far.
    std::span<const std::uint8_t> data() const override { return _bytes; }

private:
    StreamHook _hook;
    std::vector<std::uint8_t> _bytes;
};

}  // namespace Engine
