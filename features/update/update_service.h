#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "features/update/release_info.h"
#include "platform/https_client.h"

// The process-wide update check: it counts the controllers that have
// initialised (its listeners), decides when a check is due (at most once a
// day, by the cache file), runs the one HTTPS request of the process on a
// worker thread of its own and keeps the result for the page.
//
// Threads: everything but runUpdateCheck is called on the host's UI thread;
// the worker runs runUpdateCheck. The mutex guards every field and is never
// held across a file access or the request.
namespace CorvaneEQ {

// The path asked for on the update server.
inline constexpr const char* kUpdateCheckPath = "/api/version?product=corvaneeq";
inline constexpr const char* kUpdateUserAgent = "CorvaneEQ-UpdateCheck";
inline constexpr std::size_t kUpdateMaxBodyBytes = 65536;
// The whole request, redirects included. libcurl's own stall limits end a
// silent server sooner, but a server that drips a byte now and then passes
// them; this bounds the check whatever the server does.
inline constexpr std::int64_t kUpdateDeadlineMs = 20000;

class UpdateService {
public:
    enum State : std::int32_t { Idle = 0, Checking = 1, Done = 2 };

    struct Options {
        // Null: platform::httpsClient(), looked up for each request.
        platform::HttpsClient* client = nullptr;
        // Scheme, host and port the path is appended to: "https://<host>".
        std::string origin;
        std::int64_t deadlineMs = kUpdateDeadlineMs;
        // Starts the worker; the default is a plain std::thread. May throw.
        std::function<std::thread(std::function<void()>)> startThread;
    };

    // A copy of the fields the page reads, taken under the mutex.
    struct Status {
        State state = Idle;
        bool hasRelease = false;
        ReleaseInfo release;  // empty unless hasRelease
        std::string current;
    };

    explicit UpdateService(Options options);
    // Aborts a running check and joins it (test services; the process-wide
    // one is never destroyed).
    ~UpdateService();
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;

    void addUpdateListener();
    // The last listener to leave aborts a running check and joins the
    // worker: it returns within about a second however the server behaves,
    // and the aborted check obtains nothing. The worker is never detached,
    // since the module may be unloaded right after. State and result stay.
    void removeUpdateListener();
    void setCurrentVersion(std::string version);

    // Starts the day's check when the service is idle, has a listener,
    // checks are enabled and the cache is stale; takes the cache's answer
    // when it is fresh. A worker that cannot start leaves the service idle.
    // Never throws.
    void startUpdateCheck();

    // The worker's body: one request; a release or a 404 is kept and
    // cached, anything else keeps the earlier result. Always ends in Done.
    void runUpdateCheck();

    // One GET of origin + path with the check's user agent, size cap,
    // deadline and abort flag.
    platform::HttpResponse httpsGet(const std::string& path);

    Status status() const;

private:
    Options options_;
    std::atomic<bool> abort_{false};  // set by the last listener's UI thread, read by the worker's request
    mutable std::mutex mutex_;
    std::int32_t listeners_ = 0;
    State state_ = Idle;
    std::thread worker_;
    bool hasRelease_ = false;
    ReleaseInfo release_;
    std::string current_ = "0";
};

// The process's service, made on first use and never destroyed: its worker
// is joined by the last controller, not at exit.
UpdateService& updateService();

// A cache answer obtained at `fetchedAt` is stale at `now` when it is
// absent, has no time, lies in the future (a clock set back) or is a day old.
bool isUpdateCacheStale(bool present, std::int64_t fetchedAt, std::int64_t now);

}  // namespace CorvaneEQ
