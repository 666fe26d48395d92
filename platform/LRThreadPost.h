// Carries calls from worker threads to the thread that created the poster (a queued Qt
// call), so that notices of background work reach a view on its own thread.
#pragma once

#include <functional>
#include <memory>

class QObject;

namespace lr::platform {

class TLRThreadPoster {
public:
    TLRThreadPoster();   // bound to the calling thread
    ~TLRThreadPoster();  // calls still queued are dropped
    TLRThreadPoster(const TLRThreadPoster&) = delete;
    TLRThreadPoster& operator=(const TLRThreadPoster&) = delete;

    // Runs fn later on the owner thread (its event loop must run). Safe from any thread.
    void Post(std::function<void()> fn);
    bool OnOwnerThread() const;

private:
    std::unique_ptr<QObject> context_;
};

}  // namespace lr::platform
