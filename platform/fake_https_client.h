#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/https_client.h"

namespace CorvaneEQ::platform {

// An HttpsClient that never touches the network: every request is recorded
// and answered by a function of the test's (by default: the fixed reply).
// Safe to call from any thread; the answering function runs outside the
// lock, so it may block to hold a request in flight.
class FakeHttpsClient final : public HttpsClient {
public:
    using Answer = std::function<HttpResponse(const HttpsRequest&)>;

    explicit FakeHttpsClient(HttpResponse reply = {});
    explicit FakeHttpsClient(Answer answer);

    HttpResponse get(const HttpsRequest& request) override;

    void setReply(HttpResponse reply);
    std::vector<HttpsRequest> requests() const;  // in arrival order; the abort pointer is dropped

private:
    mutable std::mutex mutex_;
    Answer answer_;
    HttpResponse reply_;
    std::vector<HttpsRequest> requests_;
};

}  // namespace CorvaneEQ::platform
