// Encodes and writes frames on a worker thread while the next frame is being
// rendered, so output costs little on top of the plugin's own time. Frames
// are written in order; at most two wait. A failure of the worker is thrown
// from the next Write or from Finish.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "tools/render/MediaOutput.h"

namespace render {

class AsyncSink : public FrameSink {
public:
    explicit AsyncSink(std::unique_ptr<FrameSink> inner);
    // Stops the worker; the inner sink then discards unfinished output.
    ~AsyncSink() override;

    // Takes the frame's pixels; frame is left empty.
    void Write(Image&& frame);
    void Write(const Image& frame) override;
    void Finish() override;
    std::string Describe() const override { return inner->Describe(); }

private:
    void Run();
    void RethrowFailure();

    std::unique_ptr<FrameSink> inner;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Image> queue;
    bool stopping = false;
    bool busy = false;
    std::exception_ptr failure;
    std::thread worker;
};

}  // namespace render
