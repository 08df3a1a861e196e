#include "features/update/update_service.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "features/update/update_build_settings.h"
#include "features/update/update_files.h"
#include "platform/clock.h"

namespace CorvaneEQ {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

std::thread startPlainThread(std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace

bool isUpdateCacheStale(bool present, std::int64_t fetchedAt, std::int64_t now) {
    // fetchedAt > 0 and now >= fetchedAt: the difference cannot overflow.
    return !present || fetchedAt <= 0 || now < fetchedAt || now - fetchedAt >= kSecondsPerDay;
}

UpdateService::UpdateService(Options options) : options_(std::move(options)) {
    if (!options_.startThread) options_.startThread = &startPlainThread;
}

UpdateService::~UpdateService() {
    std::thread worker;
    {
        std::lock_guard lock(mutex_);
        worker = std::move(worker_);
    }
    if (worker.joinable()) {
        abort_.store(true, std::memory_order_relaxed);
        worker.join();
    }
}

void UpdateService::addUpdateListener() {
    std::lock_guard lock(mutex_);
    ++listeners_;
}

void UpdateService::removeUpdateListener() {
    std::thread worker;
    {
        std::lock_guard lock(mutex_);
        const bool last = listeners_ <= 1;
        if (listeners_ >= 1) --listeners_;
        if (!last) return;
        worker = std::move(worker_);
    }
    if (!worker.joinable()) return;
    abort_.store(true, std::memory_order_relaxed);
    worker.join();
}

void UpdateService::setCurrentVersion(std::string version) {
    std::lock_guard lock(mutex_);
    current_ = std::move(version);
}

void UpdateService::startUpdateCheck() {
    const UpdateSettings settings = loadUpdateSettings();
    UpdateCache cache;
    const bool cached = loadUpdateCache(cache);

    std::lock_guard lock(mutex_);
    if (state_ != Idle || listeners_ <= 0 || !settings.enabled || worker_.joinable()) return;
    const std::int64_t now = platform::clock().wallSeconds();
    if (!isUpdateCacheStale(cached, cache.fetchedAt, now)) {
        hasRelease_ = cache.hasRelease;
        release_ = cache.hasRelease ? cache.release : ReleaseInfo{};
        state_ = Done;
        return;
    }
    state_ = Checking;
    try {
        worker_ = options_.startThread([this] { runUpdateCheck(); });
    } catch (...) {
        // No thread, so nothing will ever end this check: back to idle,
        // and the next editor opening may try again.
        state_ = Idle;
    }
}

void UpdateService::runUpdateCheck() {
    UpdateCache fetched;
    bool obtained = false;
    try {
        const platform::HttpResponse response = httpsGet(kUpdateCheckPath);
        // The last listener aborts only to leave; what a broken-off
        // transfer brought is not an answer.
        if (!abort_.load(std::memory_order_relaxed) && response.gotResponse) {
            if (response.status >= 200 && response.status <= 299) {
                obtained = parseReleaseInfo(response.body, fetched.release);
                fetched.hasRelease = obtained;
            } else if (response.status == 404) {
                obtained = true;  // the server knows no release
            }
        }
        if (obtained) {
            fetched.fetchedAt = platform::clock().wallSeconds();
            saveUpdateCache(fetched);
        }
    } catch (...) {
        // Out of memory on the way: the check obtained nothing, and the
        // thread must not end the host's process.
        obtained = false;
    }

    std::lock_guard lock(mutex_);
    if (obtained) {
        hasRelease_ = fetched.hasRelease;
        release_ = fetched.hasRelease ? fetched.release : ReleaseInfo{};
    }
    state_ = Done;
}

platform::HttpResponse UpdateService::httpsGet(const std::string& path) {
    platform::HttpsRequest request;
    request.url = options_.origin + path;
    request.userAgent = kUpdateUserAgent;
    request.maxBodyBytes = kUpdateMaxBodyBytes;
    request.deadlineMs = options_.deadlineMs;
    request.abort = &abort_;
    platform::HttpsClient& client = options_.client != nullptr ? *options_.client : platform::httpsClient();
    return client.get(request);
}

UpdateService::Status UpdateService::status() const {
    std::lock_guard lock(mutex_);
    Status status;
    status.state = state_;
    status.hasRelease = hasRelease_;
    if (hasRelease_) status.release = release_;
    status.current = current_;
    return status;
}

UpdateService& updateService() {
    // Never destroyed: a static destructor at unload would join or abandon
    // a thread after the module's code may already be gone.
    static UpdateService* const service = new UpdateService({
        .client = nullptr,
        .origin = "https://" + std::string(updateServerHost()),
        .deadlineMs = kUpdateDeadlineMs,
        .startThread = {},
    });
#if defined(__SANITIZE_ADDRESS__)
    // Kept on purpose; once the host unloads the module nothing points at
    // it any more, which the leak checker would otherwise report.
    [[maybe_unused]] static const bool kept = (__lsan_ignore_object(service), true);
#endif
    return *service;
}

}  // namespace CorvaneEQ
