#pragma once

#include <string>

#include "platform/https_client.h"

namespace CorvaneEQ::platform {

// HttpsClient on libcurl: TLS 1.2 or later, peer and host verification on,
// at most 10 redirects and only to https, no cookies, no content decoding,
// 5 s to connect, and a transfer slower than one byte a second for 5 s is
// given up. Proxies come from the usual environment variables.
class CurlHttpsClient final : public HttpsClient {
public:
    // `trustedCaFile`: a PEM file whose certificates are trusted instead of
    // the system's (tests bring their own certificate authority); empty for
    // the system's.
    explicit CurlHttpsClient(std::string trustedCaFile = {});
    HttpResponse get(const HttpsRequest& request) override;

private:
    std::string trustedCaFile_;
};

}  // namespace CorvaneEQ::platform
