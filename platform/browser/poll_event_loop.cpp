/*
 * Runs descriptor handlers and repeating timers on the calling thread with poll(2). Both kinds of
 * watch share one map, where a negative fd marks a timer. A pass builds the poll set from the map,
 * waits, gathers the ids that are ready and only then calls their handlers, so a handler can
 * change the map without upsetting an iteration.
 */
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/browser/ui_event_loop.h"

namespace CorvaneEQ::platform::browser {

namespace {
// Real time, not the injectable clock: this loop waits on real descriptors.
std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

UiEventLoop::WatchId PollEventLoop::watchReadable(int fd, Handler handler) {
    const WatchId id = next_++;
    watches_[id] = Watch{fd, 0, 0, std::make_shared<Handler>(std::move(handler))};
    return id;
}

UiEventLoop::WatchId PollEventLoop::addTimer(int intervalMs, Handler handler) {
    const WatchId id = next_++;
    // With an interval of 0 a timer would always be due and poll would never sleep.
    intervalMs = std::max(intervalMs, 1);
    watches_[id] = Watch{-1, intervalMs, nowMs() + intervalMs, std::make_shared<Handler>(std::move(handler))};
    return id;
}

void PollEventLoop::remove(WatchId id) { watches_.erase(id); }

bool PollEventLoop::runOnce(int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<WatchId> fdIds;
    std::int64_t now = nowMs();
    std::int64_t wait = std::max(timeoutMs, 0);
    for (const auto& [id, w] : watches_) {
        if (w.fd >= 0) {
            fds.push_back(pollfd{w.fd, POLLIN, 0});
            fdIds.push_back(id);
        } else {
            // The nearest timer shortens the wait: timeoutMs 50 with a timer due in 12 ms polls
            // for 12, and an overdue one for 0.
            wait = std::min(wait, std::max<std::int64_t>(w.dueMs - now, 0));
        }
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait));
    // Handlers may add or remove watches; each is looked up again before it
    // runs and kept alive by its shared handler while it runs.
    std::vector<WatchId> due;
    // An interrupted or failed poll returns -1; descriptors then wait for a later pass, but due
    // timers still run.
    if (ready > 0)
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents != 0) due.push_back(fdIds[i]);
    now = nowMs();
    for (auto& [id, w] : watches_)
        if (w.fd < 0 && w.dueMs <= now) {
            // Counting from now merges missed periods: a 10 ms timer due at 100 but seen at 135
            // runs once, then at 145.
            w.dueMs = now + w.intervalMs;
            due.push_back(id);
        }
    bool ran = false;
    for (WatchId id : due) {
        const auto it = watches_.find(id);
        if (it == watches_.end()) continue;
        const std::shared_ptr<Handler> handler = it->second.handler;
        (*handler)();
        ran = true;
    }
    return ran;
}

bool PollEventLoop::runUntil(const std::function<bool()>& done, int timeoutMs) {
    const std::int64_t end = nowMs() + timeoutMs;
    while (!done()) {
        const std::int64_t left = end - nowMs();
        if (left <= 0) return done();
        // Slices of at most 50 ms let done() notice a change that no handler made.
        runOnce(static_cast<int>(std::min<std::int64_t>(left, 50)));
    }
    return true;
}

// Leaves dueMs alone, so a timer fired here still runs at its usual time.
void PollEventLoop::fireTimers() {
    std::vector<WatchId> timers;
    for (const auto& [id, w] : watches_)
        if (w.fd < 0) timers.push_back(id);
    for (WatchId id : timers) {
        const auto it = watches_.find(id);
        if (it == watches_.end()) continue;
        const std::shared_ptr<Handler> handler = it->second.handler;
        (*handler)();
    }
}

}  // namespace CorvaneEQ::platform::browser
