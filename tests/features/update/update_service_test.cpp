// When the service asks the server: once per process, at most once a day,
// never while disabled, never again after a failure; and how listeners
// leaving end a check. The server is a fake here; the real exchange is in
// update_https_test.cpp.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "features/update/update_files.h"
#include "features/update/update_state.h"
#include "platform/fake_https_client.h"
#include "tests/features/update/update_fixture.h"
#include "tests/features/update/update_test_service.h"

namespace CorvaneEQ {
namespace {

using platform::FakeHttpsClient;
using platform::HttpResponse;
using test::TestUpdateService;

// Version 1.5.0 differs from the 1.6.0 that writeCache stores, so the version a service reports
// tells whether the server or the cache answered.
const HttpResponse kRelease{true, 200, R"({"version":"1.5.0","url":"https://www.corvanedsp.com/r","notes":"n"})"};
// The top-level domain .invalid is reserved and never resolves.
constexpr const char* kOrigin = "https://updates.invalid";

// A server that holds every request until released, and remembers whether
// the request was aborted by then.
class HeldServer {
public:
    // Runs on the service's worker thread. It announces the arrival before it blocks, so
    // waitForRequest returns while the request is still open. The abort flag is read only after
    // release, so an abort raised at any time before that is seen.
    HttpResponse answer(const platform::HttpsRequest& request) {
        std::unique_lock lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        abortedAtRelease_ = request.abort != nullptr && request.abort->load();
        return kRelease;
    }
    void waitForRequest() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return arrived_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool abortedAtRelease() {
        std::lock_guard lock(mutex_);
        return abortedAtRelease_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // These flags are never reset, so one server holds requests only until its first release; a
    // request after that is answered at once.
    bool arrived_ = false, released_ = false, abortedAtRelease_ = false;
};

class UpdateServiceTest : public test::UpdateFixture {
protected:
    void writeCache(std::int64_t fetchedAt) {
        saveUpdateCache({fetchedAt, true, {"1.6.0", "https://www.corvanedsp.com/c", "cached"}});
    }
};

// The cache counts while its age is from 0 to 86399 seconds. With an age of -1, fetchedAt is kNow
// + 1, and a time in the future is not believed; with an age of kNow it is 0, far more than a day
// ago.
TEST_F(UpdateServiceTest, ACacheUnderADayOldAnswersInsteadOfTheServer) {
    struct Case {
        const char* what;
        std::int64_t age;  // seconds before now the cache was written
        bool request;
    };
    const Case cases[] = {
        {"86399 s old", 86399, false}, {"written just now", 0, false}, {"86400 s old", 86400, true},
        {"in the future", -1, true},   {"no time", kNow, true},  // fetchedAt 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeCache(kNow - c.age);
        // Each case needs a service of its own, because one that is Done does not check again.
        FakeHttpsClient fake(kRelease);
        TestUpdateService service(fake, kOrigin);
        service->addUpdateListener();
        service->startUpdateCheck();
        // A fresh cache answers inside startUpdateCheck, without a worker. Waiting in those cases
        // would run into the 60 s timeout and fail.
        if (c.request) {
            ASSERT_TRUE(service.waitUntilEnded());
        }
        EXPECT_EQ(fake.requests().size(), c.request ? 1u : 0u);
        EXPECT_EQ(service->status().state, UpdateService::Done);
        EXPECT_EQ(service->status().release.version, c.request ? "1.5.0" : "1.6.0");
    }
}

// A failure ends in Done like a success, only without a release, and Done is what keeps the second
// start from asking again.
TEST_F(UpdateServiceTest, AFailedCheckIsNeitherCachedNorRetried) {
    FakeHttpsClient fake(HttpResponse{false, 0, ""});
    TestUpdateService service(fake, kOrigin);
    service->addUpdateListener();
    service->startUpdateCheck();
    ASSERT_TRUE(service.waitUntilEnded());
    // From here on the server would answer, so a retry could not pass for another failure.
    fake.setReply(kRelease);
    service->startUpdateCheck();
    EXPECT_EQ(fake.requests().size(), 1u);
    // Workers are counted on the calling thread before they run, so a second one would show here
    // even if its request had not yet been made.
    EXPECT_EQ(service.workersStarted(), 1);
    EXPECT_EQ(service->status().state, UpdateService::Done);
    EXPECT_FALSE(service->status().hasRelease);
    EXPECT_FALSE(fileExists("update-cache.json"));
}

TEST_F(UpdateServiceTest, DisabledStaysIdleUntilSwitchedOn) {
    // The fields are enabled, skippedVersion and remindUntil, in this order.
    saveUpdateSettings({false, "", 0});
    FakeHttpsClient fake(kRelease);
    TestUpdateService service(fake, kOrigin);
    service->addUpdateListener();
    service->startUpdateCheck();
    EXPECT_EQ(service->status().state, UpdateService::Idle);
    const UpdateState off = updateStateSnapshot(*service);
    EXPECT_FALSE(off.enabled);
    // Idle with updates disabled counts as checked, since no answer is to be expected. Idle after
    // a worker failed to start does not.
    EXPECT_TRUE(off.checked);
    EXPECT_EQ(fake.requests().size(), 0u);

    // Enabling starts the check itself, with no further startUpdateCheck. It can do so because the
    // listener added above is still there.
    setUpdateEnabled(true, *service);
    ASSERT_TRUE(service.waitUntilEnded());
    EXPECT_EQ(fake.requests().size(), 1u);
    EXPECT_TRUE(updateStateSnapshot(*service).show);
}

// Covers both ways to have no listener: none was added yet, and the only one has left again.
TEST_F(UpdateServiceTest, NothingStartsWithoutAListener) {
    FakeHttpsClient fake(kRelease);
    TestUpdateService service(fake, kOrigin);
    service->startUpdateCheck();
    service->addUpdateListener();
    service->removeUpdateListener();
    service->startUpdateCheck();
    EXPECT_EQ(service->status().state, UpdateService::Idle);
    EXPECT_EQ(fake.requests().size(), 0u);
}

TEST_F(UpdateServiceTest, AWorkerThatCannotStartLeavesTheServiceIdle) {
    FakeHttpsClient fake(kRelease);
    TestUpdateService service(fake, kOrigin);
    service->addUpdateListener();
    // The failure applies to one start only: the helper clears it as it throws, so the second
    // start below succeeds.
    service.failNextStart();
    // The std::system_error of the failed thread start must end inside the service and not reach
    // the caller, here an opening editor.
    EXPECT_NO_THROW(service->startUpdateCheck());
    EXPECT_EQ(service->status().state, UpdateService::Idle);
    EXPECT_FALSE(updateStateSnapshot(*service).checked);

    service->startUpdateCheck();  // the next opening tries again
    ASSERT_TRUE(service.waitUntilEnded());
    EXPECT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(service->status().release.version, "1.5.0");
}

TEST_F(UpdateServiceTest, TheRequestIsTheCheckOfTheService) {
    FakeHttpsClient fake(kRelease);
    TestUpdateService service(fake, "https://updates.invalid:8443", 1234);
    service->addUpdateListener();
    service->startUpdateCheck();
    ASSERT_TRUE(service.waitUntilEnded());
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The path and query are appended to the origin as given, so its port 8443 stays in the URL.
    EXPECT_EQ(requests[0].url, "https://updates.invalid:8443/api/version?product=corvaneeq");
    EXPECT_EQ(requests[0].userAgent, "CorvaneEQ-UpdateCheck");
    EXPECT_EQ(requests[0].maxBodyBytes, 65536u);
    EXPECT_EQ(requests[0].deadlineMs, 1234);
}

using UpdateServiceConcurrencyTest = UpdateServiceTest;

TEST_F(UpdateServiceConcurrencyTest, TwoEditorsStartOneRequestAndAThirdNone) {
    // The server and the fake are declared before the service and so destroyed after it. The
    // worker, which uses both, is joined by the service's destructor.
    HeldServer server;
    FakeHttpsClient fake([&](const platform::HttpsRequest& r) { return server.answer(r); });
    TestUpdateService service(fake, kOrigin);
    service->addUpdateListener();
    service->addUpdateListener();
    service->startUpdateCheck();
    service->startUpdateCheck();
    // Once the request is held, the state cannot move on to Done, so the checks up to the release
    // do not race with the worker.
    server.waitForRequest();
    EXPECT_EQ(service->status().state, UpdateService::Checking);
    service->addUpdateListener();
    service->startUpdateCheck();  // while the request runs
    const UpdateState running = updateStateSnapshot(*service);
    EXPECT_FALSE(running.checked);
    EXPECT_FALSE(running.show);
    server.release();
    ASSERT_TRUE(service.waitUntilEnded());
    // Counted after the worker has ended, when no request can still be on its way.
    EXPECT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(service.workersStarted(), 1);
}

TEST_F(UpdateServiceConcurrencyTest, OnlyTheLastListenerToLeaveAbortsAndJoins) {
    HeldServer server;
    FakeHttpsClient fake([&](const platform::HttpsRequest& r) { return server.answer(r); });
    TestUpdateService service(fake, kOrigin);
    service->addUpdateListener();
    service->addUpdateListener();
    service->startUpdateCheck();
    server.waitForRequest();
    // One of two listeners leaves. If this call joined the worker it would never return, because
    // the server is released only on the next line.
    service->removeUpdateListener();  // returns at once: the check goes on
    server.release();
    ASSERT_TRUE(service.waitUntilEnded());
    // The flag was sampled after the first listener had left, so false shows that this leaving did
    // not abort the request.
    EXPECT_FALSE(server.abortedAtRelease());
    EXPECT_EQ(service->status().release.version, "1.5.0");
    EXPECT_TRUE(fileExists("update-cache.json"));
    service->removeUpdateListener();  // joins the ended worker
    EXPECT_EQ(service->status().state, UpdateService::Done);
}

TEST_F(UpdateServiceConcurrencyTest, AnAbortedCheckObtainsNothingEvenIfAnAnswerCame) {
    // A server whose full answer arrives just as the last listener leaves.
    FakeHttpsClient fake([](const platform::HttpsRequest& r) {
        while (!r.abort->load()) std::this_thread::yield();
        // The full release is returned although the abort is raised, so it is the service that
        // must discard it.
        return kRelease;
    });
    TestUpdateService service(fake, kOrigin);
    service->addUpdateListener();
    service->startUpdateCheck();
    // Must raise the abort before it joins: the fake answers only once it sees the flag, so the
    // other order would hang. As the worker is joined on return, the checks below need no wait.
    service->removeUpdateListener();
    EXPECT_EQ(service->status().state, UpdateService::Done);
    EXPECT_FALSE(service->status().hasRelease);
    EXPECT_FALSE(fileExists("update-cache.json"));
}

}  // namespace
}  // namespace CorvaneEQ
