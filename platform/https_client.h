#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/service_slot.h"

// One HTTPS GET, synchronous, on whatever thread calls it. Only https is
// ever spoken (redirects included) and the server's certificate and host
// name are always checked; nothing can switch that off.
namespace CorvaneEQ::platform {

struct HttpsRequest {
    std::string url;                   // must begin with "https://"
    std::string userAgent;             // sent as the User-Agent header
    std::size_t maxBodyBytes = 65536;  // the body is cut here and the transfer ended
    std::int64_t deadlineMs = 20000;   // the whole request, redirects included
    // When set, checked while the transfer runs; true ends it as a failure.
    const std::atomic<bool>* abort = nullptr;
};

struct HttpResponse {
    bool gotResponse = false;  // a final status line and headers arrived
    std::int32_t status = 0;   // that response's status code, 0 without one
    std::string body;          // at most maxBodyBytes bytes, exactly as sent
};

class HttpsClient {
public:
    virtual ~HttpsClient() = default;
    // Never throws. A failure before the final response (name lookup,
    // connection, certificate, time-out, abort, a redirect that is not https
    // or one too many) answers gotResponse false; so does a transfer that
    // breaks off inside the body, unless it was cut at maxBodyBytes.
    virtual HttpResponse get(const HttpsRequest& request) = 0;
};

// The installed client, else the process's libcurl client with the system's
// trusted certificates.
HttpsClient& httpsClient();

using ScopedHttpsClient = ScopedService<HttpsClient>;

}  // namespace CorvaneEQ::platform
