/*
 * Hands frames from the rendering thread to a worker that feeds the inner sink. One mutex guards
 * queue, busy, stopping and failure, and one condition variable announces their changes to both
 * sides. Run calls the inner sink with the lock released, so Write can queue the next frame
 * meanwhile.
 */
#include "tools/render/AsyncSink.h"

#include <utility>

namespace render {

namespace {
constexpr size_t kMaxWaiting = 2;
}

AsyncSink::AsyncSink(std::unique_ptr<FrameSink> sink) : inner(std::move(sink)) {
    worker = std::thread([this] { Run(); });
}

AsyncSink::~AsyncSink() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        queue.clear();
    }
    changed.notify_all();
    // After Finish the worker is already joined, and a second join would throw.
    if (worker.joinable()) worker.join();
}

void AsyncSink::Run() {
    while (true) {
        Image frame;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return stopping || !queue.empty(); });
            // The wait ends with an empty queue only when stopping is set.
            if (queue.empty()) return;
            frame = std::move(queue.front());
            queue.pop_front();
            busy = true;
        }
        changed.notify_all();
        std::exception_ptr error;
        try {
            inner->Write(frame);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            busy = false;
            if (error) {
                failure = error;
                stopping = true;
                queue.clear();
            }
        }
        changed.notify_all();
        if (error) return;
    }
}

void AsyncSink::RethrowFailure() {
    if (failure) std::rethrow_exception(failure);
}

void AsyncSink::Write(Image&& frame) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return failure || queue.size() < kMaxWaiting; });
    RethrowFailure();
    queue.push_back(std::move(frame));
    lock.unlock();
    changed.notify_all();
}

void AsyncSink::Write(const Image& frame) { Write(Image(frame)); }

void AsyncSink::Finish() {
    {
        std::unique_lock<std::mutex> lock(mutex);
        // busy covers the frame that has left the queue but is still being written; without it a
        // failure in that last frame would go unreported.
        changed.wait(lock, [this] { return failure || (queue.empty() && !busy); });
        RethrowFailure();
        stopping = true;
    }
    changed.notify_all();
    worker.join();
    inner->Finish();
}

}  // namespace render
