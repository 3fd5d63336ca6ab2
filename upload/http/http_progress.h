#pragma once
// Progress reports of the HTTP object: work begin, work and work end for every request body sent
// (mode Write) and every reply body read (mode Read), on the thread that makes the request.

#include <cstdint>
#include <functional>

namespace tarmikon {

enum class WorkMode { Write, Read };

struct ProgressHandlers {
    // Once when a body starts: the body length for Write; for Read the Content-Length, the first
    // chunk's size, or 0 for a body that runs to the close of the connection.
    std::function<void(WorkMode mode, std::int64_t total)> workBegin;
    // After every piece: the bytes of this body sent or read so far.
    std::function<void(WorkMode mode, std::int64_t count)> work;
    // Once after the last byte, and also when sending or reading stops with an error.
    std::function<void(WorkMode mode)> workEnd;
};

// Reports one body's progress to the handlers, if any: Begin, Add per piece, End (also when the
// transfer failed; End after End does nothing).
class ProgressReport {
  public:
    ProgressReport(const ProgressHandlers* handlers, WorkMode mode)
        : handlers_(handlers), mode_(mode) {}

    void Begin(std::int64_t total) {
        if (handlers_ != nullptr && !begun_) {
            begun_ = true;
            if (handlers_->workBegin) {
                handlers_->workBegin(mode_, total);
            }
        }
    }
    void Add(std::int64_t bytes) {
        count_ += bytes;
        if (handlers_ != nullptr && begun_ && !ended_ && handlers_->work) {
            handlers_->work(mode_, count_);
        }
    }
    void End() {
        if (handlers_ != nullptr && begun_ && !ended_) {
            ended_ = true;
            if (handlers_->workEnd) {
                handlers_->workEnd(mode_);
            }
        }
    }
    bool Begun() const { return begun_; }

  private:
    const ProgressHandlers* handlers_;
    WorkMode mode_;
    std::int64_t count_ = 0;
    bool begun_ = false;
    bool ended_ = false;
};

}  // namespace tarmikon
