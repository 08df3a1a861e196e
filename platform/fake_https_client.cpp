/*
 * Canned HTTPS replies for tests: an answering function given at construction wins over the stored
 * reply, even one set later by setReply().
 */
#include "platform/fake_https_client.h"

namespace CorvaneEQ::platform {

FakeHttpsClient::FakeHttpsClient(HttpResponse reply) : reply_(std::move(reply)) {}

FakeHttpsClient::FakeHttpsClient(Answer answer) : answer_(std::move(answer)) {}

HttpResponse FakeHttpsClient::get(const HttpsRequest& request) {
    Answer answer;
    HttpResponse reply;
    {
        std::lock_guard lock(mutex_);
        HttpsRequest recorded = request;
        // The caller's flag may be gone by the time a test reads the log, so the copy must not
        // point to it.
        recorded.abort = nullptr;
        requests_.push_back(std::move(recorded));
        answer = answer_;
        reply = reply_;
    }
    return answer ? answer(request) : reply;
}

void FakeHttpsClient::setReply(HttpResponse reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

std::vector<HttpsRequest> FakeHttpsClient::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace CorvaneEQ::platform
