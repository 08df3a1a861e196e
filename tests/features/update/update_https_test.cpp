// The check against a real TLS server on loopback: what each answer leaves
// in the cache and on the page, what the server sees, and that the last
// controller's leaving never waits for a server that takes its time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "features/update/update_state.h"
#include "platform/curl_https_client.h"
#include "tests/features/update/update_fixture.h"
#include "tests/features/update/update_test_service.h"
#include "tests/support/https_test_server.h"

namespace CorvaneEQ {
namespace {

using namespace std::chrono_literals;
using test::TestCertificates;
using test::TestServer;
using test::TestUpdateService;

// Runs the update check through the real curl client against a TLS server on loopback, then looks
// at the cache file, the page state and the requests the server recorded. The certificates are
// made once and shared by the tests of a suite, while each test gets its own client and data
// folder. Within a test the order is server, service, listener, check, then waiting for the end
// before anything is read. The concurrency test leaves out the wait and relies on the last
// listener's removal to end the check.
class UpdateHttpsTest : public test::UpdateFixture {
protected:
    // Runs before the first fixture of the suite is built, which matters because the client member
    // reads the certificates. Proxy settings are cleared so that requests go straight to loopback.
    static void SetUpTestSuite() {
        test::clearProxySettings();
        certificates = new TestCertificates();
    }
    static void TearDownTestSuite() {
        delete certificates;
        // The concurrency suite is an alias of this class and shares the pointer, so it mustn't be
        // left pointing at deleted certificates.
        certificates = nullptr;
    }
    // Stops a test before its body when the certificates are unusable; otherwise each row would
    // fail with a misleading TLS error.
    void SetUp() override { ASSERT_TRUE(certificates->ok()) << "openssl could not make the test certificates"; }

    static std::string origin(const TestServer& server) { return "https://127.0.0.1:" + std::to_string(server.port()); }

    static TestCertificates* certificates;
    // Trusts the test authority's file, without which the server's "good" certificate would be
    // refused. It is initialized before SetUp runs, hence its own null check.
    platform::CurlHttpsClient client{certificates != nullptr ? certificates->authorityFile() : ""};
};

TestCertificates* UpdateHttpsTest::certificates = nullptr;

TEST_F(UpdateHttpsTest, EachAnswerLeavesItsCacheAndPageState) {
    const std::string releaseUrl = "https://www.corvanedsp.com/corvaneeq/1.5.0";
    // In this raw string the backslashes reach the parser as JSON escapes, so the notes hold a
    // real CR, LF, tab and control byte after parsing.
    const std::string release150 =
        R"({"version":"1.5.0","url":")" + releaseUrl + R"(","notes":"New:\r\n\tfaster\u0001 bands","extra":1})";
    // The 71680 letters make the body too large, although its JSON and its version are valid, so
    // the size alone is what gets it refused.
    const std::string oversized = R"({"version":"1.5.0","notes":")" + std::string(70 * 1024, 'n') + R"("})";
    enum class Cache { WithRelease, WithoutRelease, None };
    struct Case {
        const char* what;
        std::string scenario;  // "reply" uses status and body
        std::string certificate;
        int status;
        std::string body;
        std::int64_t deadlineMs;
        Cache cache;
        bool show;
        bool requestArrives;
    };
    // Caching and showing are separate: the running version and an older one are cached but not
    // shown. A 404 is cached as "no release", while a 500 leaves no cache even with a usable body.
    // The drip row has 1.5 s to run out, so that it ends soon. With a wrong certificate the
    // connection fails before any request is sent.
    const Case cases[] = {
        {"a newer release", "reply", "good", 200, release150, kUpdateDeadlineMs, Cache::WithRelease, true, true},
        {"the running version", "reply", "good", 200, R"({"version":"1.4.0"})", kUpdateDeadlineMs, Cache::WithRelease,
         false, true},
        {"an older release", "reply", "good", 200, R"({"version":"1.3.9"})", kUpdateDeadlineMs, Cache::WithRelease,
         false, true},
        {"no release", "reply", "good", 404, "not found", kUpdateDeadlineMs, Cache::WithoutRelease, false, true},
        {"server error", "reply", "good", 500, release150, kUpdateDeadlineMs, Cache::None, false, true},
        {"broken JSON", "reply", "good", 200, R"({"version":"1.5.0")", kUpdateDeadlineMs, Cache::None, false, true},
        {"bad version", "reply", "good", 200, R"({"version":"1.5.0-rc1"})", kUpdateDeadlineMs, Cache::None, false,
         true},
        {"70 KiB body", "reply", "good", 200, oversized, kUpdateDeadlineMs, Cache::None, false, true},
        {"drip past the deadline", "drip", "good", 0, "", 1500, Cache::None, false, true},
        {"redirect to http", "redirect-http", "good", 0, "", kUpdateDeadlineMs, Cache::None, false, true},
        {"wrong authority", "ok", "foreign", 0, "", kUpdateDeadlineMs, Cache::None, false, false},
        {"wrong host", "ok", "misnamed", 0, "", kUpdateDeadlineMs, Cache::None, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A cache left by the row before would make the rows that expect none fail.
        std::remove(folder.file("update-cache.json").c_str());
        TestServer server(*certificates, c.scenario, c.certificate, 0,
                          c.scenario == "reply"
                              ? std::vector<std::string>{"--status", std::to_string(c.status), "--body", c.body}
                              : std::vector<std::string>{});
        ASSERT_NE(server.port(), 0);
        TestUpdateService service(client, origin(server), c.deadlineMs);
        // Set before the check, because whether a release is shown depends on comparing it with
        // this version.
        service->setCurrentVersion("1.4.0.0");
        service->addUpdateListener();
        service->startUpdateCheck();
        // The check runs in the background, so the file, the state and the requests are final only
        // after this.
        ASSERT_TRUE(service.waitUntilEnded());

        switch (c.cache) {
            case Cache::WithRelease:
                // The three rows with a release differ in its content, so only the part they share
                // is looked for.
                EXPECT_NE(fileText("update-cache.json").find(R"("hasRelease":true,"release":{)"), std::string::npos);
                break;
            case Cache::WithoutRelease:
                EXPECT_EQ(fileText("update-cache.json"), R"({"fetchedAt":1700000000,"hasRelease":false})");
                break;
            case Cache::None: EXPECT_FALSE(fileExists("update-cache.json")); break;
        }
        const UpdateState state = updateStateSnapshot(*service);
        // A failed check counts as checked as well, so the page isn't left waiting.
        EXPECT_TRUE(state.checked);
        EXPECT_TRUE(state.enabled);
        EXPECT_EQ(state.show, c.show);
        EXPECT_EQ(state.current, "1.4.0.0");
        if (c.cache != Cache::WithRelease) {
            EXPECT_EQ(state.version, "");
            EXPECT_EQ(state.url, "");
            EXPECT_EQ(state.notes, "");
        }

        const auto requests = server.requests();
        if (!c.requestArrives) {
            EXPECT_TRUE(requests.empty()) << "a request got past the certificate check";
            // Nothing arrived, so there is no request line or header to look at.
            continue;
        }
        ASSERT_GE(requests.size(), 1u);
        EXPECT_EQ(requests[0]["line"], "GET /api/version?product=corvaneeq HTTP/1.1");
        EXPECT_EQ(test::header(requests[0], "User-Agent"), "CorvaneEQ-UpdateCheck");
        // Every recorded request is looked at, in case there is more than one.
        for (const auto& request : requests) EXPECT_EQ(test::header(request, "Cookie"), std::nullopt);
        service->removeUpdateListener();
    }

    // The first row, exactly as cached and as the page gets it.
    TestServer server = TestServer::replying(*certificates, 200, release150);
    std::remove(folder.file("update-cache.json").c_str());
    TestUpdateService service(client, origin(server));
    service->setCurrentVersion("1.4.0.0");
    service->addUpdateListener();
    service->startUpdateCheck();
    ASSERT_TRUE(service.waitUntilEnded());
    // CR, LF and tab together become one space and the control byte disappears. The reply's
    // "extra" member isn't stored.
    EXPECT_EQ(fileText("update-cache.json"),
              R"({"fetchedAt":1700000000,"hasRelease":true,"release":{"notes":"New: faster bands","url":")" +
                  releaseUrl + R"(","version":"1.5.0"}})");
    // Comparing the whole object also catches a member that is added or lost.
    EXPECT_EQ(updateStateJson(updateStateSnapshot(*service)), nlohmann::json({{"enabled", true},
                                                                              {"checked", true},
                                                                              {"show", true},
                                                                              {"version", "1.5.0"},
                                                                              {"url", releaseUrl},
                                                                              {"notes", "New: faster bands"},
                                                                              {"current", "1.4.0.0"}}));
}

using UpdateHttpsConcurrencyTest = UpdateHttpsTest;

// Both servers would hold the check for the whole 60 s deadline (the drip
// for far longer); only the abort can end it this soon.
TEST_F(UpdateHttpsConcurrencyTest, TheLastListenerNeverWaitsForTheServer) {
    for (const char* scenario : {"drip", "silent"}) {
        SCOPED_TRACE(scenario);
        TestServer server(*certificates, scenario, "good");
        ASSERT_NE(server.port(), 0);
        TestUpdateService service(client, origin(server), 60000);
        service->addUpdateListener();
        service->startUpdateCheck();
        // The check must be waiting on the server when the listener leaves; an abort before the
        // request was sent would prove nothing about a slow answer.
        ASSERT_TRUE(server.waitForRequest(20s)) << "the server saw nothing";

        // Real elapsed time is needed here, and the fixture's clock moves only when told.
        const auto start = std::chrono::steady_clock::now();
        service->removeUpdateListener();
        // Half of the 60 s deadline: a removal that merely waited for the deadline would fail, and
        // a slow machine still has plenty of room.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
        // Read straight after the removal without waiting, so this also shows that the removal
        // returns only once the check has ended.
        EXPECT_EQ(service->status().state, UpdateService::Done);
        EXPECT_FALSE(service->status().hasRelease);
        // An aborted check has no answer, so it mustn't leave a cache that says "no release".
        EXPECT_FALSE(fileExists("update-cache.json"));
    }
}

}  // namespace
}  // namespace CorvaneEQ
