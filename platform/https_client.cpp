/*
 * Picks the client on each call: an installed one wins, and the libcurl one is built only when
 * first needed.
 */
#include "platform/https_client.h"

#include "platform/curl_https_client.h"

namespace CorvaneEQ::platform {

HttpsClient& httpsClient() {
    if (HttpsClient* installed = ServiceSlot<HttpsClient>::installed()) return *installed;
    static CurlHttpsClient system;
    return system;
}

}  // namespace CorvaneEQ::platform
