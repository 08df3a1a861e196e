/*
 * Runs the curl-based client against a local TLS server whose scenario and certificate each test
 * picks, then compares the response with the requests the server recorded. A failed transfer has
 * one shape throughout: gotResponse is false, and where status and body are checked they are 0 and
 * empty. The last test covers the fake client and its scoped installation without any server.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/curl_https_client.h"
#include "platform/fake_https_client.h"
#include "tests/support/https_test_server.h"

namespace CorvaneEQ::platform {
namespace {

using namespace std::chrono_literals;

using test::header;
using test::TestCertificates;
using test::TestServer;

// The bytes repeat every 251 places, which does not line up with power-of-two buffer sizes: byte
// 251 is 0 again, but byte 256 is 5. A chunk lost, doubled or out of place therefore shows up in
// the comparison.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

class HttpsClientTest : public ::testing::Test {
protected:
    // Making certificates is done once per suite and shared by its tests. Proxy settings are
    // cleared first so that requests go straight to the local server.
    static void SetUpTestSuite() {
        test::clearProxySettings();
        certificates = new TestCertificates();
    }
    static void TearDownTestSuite() {
        delete certificates;
        certificates = nullptr;
    }
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on to start a
    // server with unusable certificates.
    void SetUp() override { ASSERT_TRUE(certificates->ok()) << "openssl could not make the test certificates"; }

    // Fills in only the URL and the agent; limits, deadline and abort flag keep their defaults
    // unless a test changes them.
    static HttpsRequest request(std::string url) {
        HttpsRequest r;
        r.url = std::move(url);
        r.userAgent = "CorvaneEQ-UpdateCheck";
        return r;
    }

    static TestCertificates* certificates;
};

TestCertificates* HttpsClientTest::certificates = nullptr;

TEST_F(HttpsClientTest, AnswersWhatTheServerSent) {
    // An error status is still a response: 404 and 500 arrive with their bodies and gotResponse
    // true. The body size matters to the "large" rows, where a 1000-byte body under a limit of 10
    // yields its first ten bytes and status 200.
    struct Case {
        const char* scenario;
        std::size_t serverBodyBytes;
        std::size_t maxBodyBytes;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"ok", 0, 65536, 200, R"({"version":"1.5.0"})"},
        {"status404", 0, 65536, 404, "no release"},
        {"status500", 0, 65536, 500, "broken"},
        {"large", 200000, 65536, 200, pattern(65536)},  // cut, status kept
        {"large", 65536, 65536, 200, pattern(65536)},   // exactly the limit: nothing cut
        {"large", 1000, 10, 200, pattern(10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + " " + std::to_string(c.serverBodyBytes));
        // Each case gets a fresh server, so the request list read below holds this case's traffic
        // alone.
        TestServer server(*certificates, c.scenario, "good", c.serverBodyBytes);
        ASSERT_NE(server.port(), 0);
        CurlHttpsClient client(certificates->authorityFile());
        HttpsRequest r = request(server.url("https", "127.0.0.1", "/api/version?product=corvaneeq"));
        r.maxBodyBytes = c.maxBodyBytes;
        const HttpResponse response = client.get(r);
        EXPECT_TRUE(response.gotResponse);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0]["line"], "GET /api/version?product=corvaneeq HTTP/1.1");
        EXPECT_EQ(header(requests[0], "User-Agent"), "CorvaneEQ-UpdateCheck");
        // The port belongs in Host because the server does not listen on the scheme's default one.
        EXPECT_EQ(header(requests[0], "Host"), "127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(header(requests[0], "Cookie"), std::nullopt);
        // The client does not offer to accept compressed bodies.
        EXPECT_EQ(header(requests[0], "Accept-Encoding"), std::nullopt);
    }
}

TEST_F(HttpsClientTest, CompressedBodiesArriveAsSent) {
    // This server compresses its reply even though the client does not ask for that.
    TestServer server(*certificates, "gzip", "good");
    ASSERT_NE(server.port(), 0);
    const HttpResponse response =
        CurlHttpsClient(certificates->authorityFile()).get(request(server.url("https", "localhost", "/")));
    ASSERT_TRUE(response.gotResponse);
    ASSERT_GE(response.body.size(), 2u);
    EXPECT_EQ(response.body.substr(0, 2), "\x1f\x8b");  // the gzip magic, not the text inside
    // The uncompressed text would be 11 characters times 100, or 1100 bytes; a body of that size
    // would mean it had been unpacked.
    EXPECT_NE(response.body.size(), std::string("plain text ").size() * 100);
}

TEST_F(HttpsClientTest, FollowsHttpsRedirectsOnlyAndWithoutCookies) {
    struct Case {
        const char* scenario;
        bool gotResponse;
        std::size_t requests;
    };
    // The request count shows where each chain stopped. In "redirect-http" the first request is
    // answered, but the plain-http target is never fetched, so the count stays at 1 and the whole
    // transfer fails.
    for (const Case& c : {Case{"redirect-https", true, 2}, Case{"redirect-http", false, 1},
                          Case{"redirect-loop", false, 11}}) {  // the first request and ten redirects
        SCOPED_TRACE(c.scenario);
        TestServer server(*certificates, c.scenario, "good");
        ASSERT_NE(server.port(), 0);
        const HttpResponse response =
            CurlHttpsClient(certificates->authorityFile()).get(request(server.url("https", "127.0.0.1", "/start")));
        EXPECT_EQ(response.gotResponse, c.gotResponse);
        EXPECT_EQ(response.status, c.gotResponse ? 200 : 0);
        EXPECT_EQ(response.body, c.gotResponse ? "final body" : "");
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), c.requests);
        // Checked on the requests after a redirect too, where a cookie from an earlier reply could
        // be sent back and the agent must still be present.
        for (const auto& arrived : requests) {
            EXPECT_EQ(header(arrived, "Cookie"), std::nullopt);
            EXPECT_EQ(header(arrived, "User-Agent"), "CorvaneEQ-UpdateCheck");
        }
        if (c.gotResponse) {
            EXPECT_EQ(requests.back()["line"], "GET /final HTTP/1.1");
        }
    }
}

TEST_F(HttpsClientTest, RefusesServersItCannotTrust) {
    struct Case {
        const char* name;
        const char* certificate;
        const char* scheme;
        bool trustTestAuthority;
    };
    // Each row spoils one condition and keeps the others good, so a refusal can be traced to that
    // condition.
    const Case cases[] = {
        {"certificate from another authority", "foreign", "https", true},
        {"certificate for another host", "misnamed", "https", true},
        {"test authority not in the system's store", "good", "https", false},
        {"plain http", "good", "http", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(*certificates, "ok", c.certificate);
        ASSERT_NE(server.port(), 0);
        // An empty authority file leaves the client with the system's store, which does not know
        // the test authority.
        CurlHttpsClient client(c.trustTestAuthority ? certificates->authorityFile() : "");
        const HttpResponse response = client.get(request(server.url(c.scheme, "127.0.0.1", "/")));
        EXPECT_FALSE(response.gotResponse);
        EXPECT_EQ(response.status, 0);
        EXPECT_EQ(response.body, "");
        // An empty list shows that the client gave up before sending any HTTP request, not after
        // reading the reply.
        EXPECT_TRUE(server.requests().empty()) << "a request got through";
    }
}

TEST_F(HttpsClientTest, DeadlineEndsASlowTransfer) {
    TestServer server(*certificates, "drip", "good");
    ASSERT_NE(server.port(), 0);
    HttpsRequest r = request(server.url("https", "127.0.0.1", "/"));
    r.deadlineMs = 1500;
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse response = CurlHttpsClient(certificates->authorityFile()).get(r);
    // The drip would take more than an hour; only the deadline can end it this soon.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    // Bytes that came in before the deadline do not count as a response. The single recorded
    // request shows that the connection itself had worked.
    EXPECT_FALSE(response.gotResponse);
    EXPECT_EQ(server.requests().size(), 1u);
}

using HttpsClientConcurrencyTest = HttpsClientTest;

// The alias shares the fixture class but forms a suite of its own, so GoogleTest runs the suite
// setup and teardown again for it.
TEST_F(HttpsClientConcurrencyTest, AbortFlagEndsARunningTransfer) {
    TestServer server(*certificates, "drip", "good");
    ASSERT_NE(server.port(), 0);
    std::atomic<bool> abort{false};
    bool requestArrived = false;
    std::thread stopper([&] {
        // Waiting for the request first means the abort hits a transfer already under way. The
        // flag is set even when the wait times out, so the client is stopped in either case.
        requestArrived = server.waitForRequest(20s);
        abort.store(true);
    });
    HttpsRequest r = request(server.url("https", "127.0.0.1", "/"));
    r.deadlineMs = 60000;
    r.abort = &abort;
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse response = CurlHttpsClient(certificates->authorityFile()).get(r);
    const auto took = std::chrono::steady_clock::now() - start;
    // requestArrived is a plain bool written by the other thread; only after the join may it be
    // read here.
    stopper.join();
    EXPECT_TRUE(requestArrived);
    EXPECT_FALSE(response.gotResponse);
    EXPECT_LT(took, 30s);  // well before the deadline
}

TEST(FakeHttpsClientTest, RecordsRequestsAndStandsInForTheRealClient) {
    FakeHttpsClient fake(HttpResponse{true, 404, "none"});
    std::atomic<bool> abort{false};
    {
        // From here to the end of the block httpsClient() answers with the fake; afterwards it no
        // longer does.
        ScopedHttpsClient installed(fake);
        HttpsRequest r;
        r.url = "https://updates.example.org/api/version?product=corvaneeq";
        r.userAgent = "CorvaneEQ-UpdateCheck";
        r.abort = &abort;
        const HttpResponse first = httpsClient().get(r);
        EXPECT_TRUE(first.gotResponse);
        EXPECT_EQ(first.status, 404);
        // A new reply applies to the calls that follow, so the first answers 404 and the second
        // 200.
        fake.setReply(HttpResponse{true, 200, "{}"});
        EXPECT_EQ(httpsClient().get(r).body, "{}");
    }
    EXPECT_NE(&httpsClient(), &fake);
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, "https://updates.example.org/api/version?product=corvaneeq");
    EXPECT_EQ(requests[0].userAgent, "CorvaneEQ-UpdateCheck");
    EXPECT_EQ(requests[0].abort, nullptr);  // the flag does not outlive the call

    // Given a function instead of a fixed reply, the fake works out each response from the
    // request, here by echoing the URL as the body.
    FakeHttpsClient answering([](const HttpsRequest& r) { return HttpResponse{true, 200, r.url}; });
    HttpsRequest plain;
    plain.url = "https://a/";
    EXPECT_EQ(answering.get(plain).body, "https://a/");
}

}  // namespace
}  // namespace CorvaneEQ::platform
