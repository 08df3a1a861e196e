#include "platform/curl_https_client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <mutex>

namespace CorvaneEQ::platform {

namespace {

// Once per process and never undone: a global cleanup would pull the TLS
// library out from under the host and any other plug-in using it.
bool curlReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

// An aborted transfer may leave libcurl's name-lookup thread running after
// the request returns. The host may then unload our module, and with it
// libcurl, unmapping code that thread still runs; so once a request is
// about to run, libcurl stays loaded for the life of the process. The
// handle is kept on purpose: it is never closed.
void keepCurlLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        [[maybe_unused]] static void* const pinned = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

constexpr long kConnectTimeoutMs = 5000;
constexpr long kLowSpeedBytesPerSecond = 1;
constexpr long kLowSpeedSeconds = 5;
constexpr long kMaxRedirects = 10;

struct Transfer {
    const HttpsRequest& request;
    std::string body;
    bool cut = false;  // the body reached the limit and the rest was refused

    bool aborted() const { return request.abort != nullptr && request.abort->load(std::memory_order_relaxed); }
};

size_t receiveBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer.aborted()) return 0;
    const size_t room = transfer.request.maxBodyBytes - transfer.body.size();
    if (bytes > room) {
        transfer.body.append(data, room);
        transfer.cut = true;
        return 0;  // a short count ends the transfer with CURLE_WRITE_ERROR
    }
    transfer.body.append(data, bytes);
    return bytes;
}

// Called at least once a second while the transfer runs, also while nothing
// arrives.
int checkAbort(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->aborted() ? 1 : 0;
}

class EasyHandle {
public:
    EasyHandle() : handle_(curl_easy_init()) {}
    ~EasyHandle() {
        if (handle_ != nullptr) curl_easy_cleanup(handle_);
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    CURL* get() const { return handle_; }

private:
    CURL* handle_;
};

bool configure(CURL* curl, Transfer& transfer, const std::string& trustedCaFile) {
    const HttpsRequest& request = transfer.request;
    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(curl, option, value) == CURLE_OK; };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!trustedCaFile.empty()) {
        set(CURLOPT_CAINFO, trustedCaFile.c_str());
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    set(CURLOPT_USERAGENT, request.userAgent.c_str());
    // No Accept-Encoding is sent and nothing is decoded: the body arrives as
    // the server sent it. The cookie engine stays off, so none is ever sent.
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    set(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    set(CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadlineMs > 0 ? request.deadlineMs : 1));
    // Signals belong to the host; without this libcurl may use SIGALRM for
    // name-lookup time-outs.
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_WRITEFUNCTION, &receiveBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    set(CURLOPT_XFERINFOFUNCTION, &checkAbort);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
    set(CURLOPT_NOPROGRESS, 0L);
    return ok;
}

}  // namespace

CurlHttpsClient::CurlHttpsClient(std::string trustedCaFile) : trustedCaFile_(std::move(trustedCaFile)) {}

HttpResponse CurlHttpsClient::get(const HttpsRequest& request) {
    HttpResponse response;
    if (!curlReady()) return response;
    EasyHandle curl;
    if (curl.get() == nullptr) return response;
    Transfer transfer{request, {}, false};
    if (!configure(curl.get(), transfer, trustedCaFile_)) return response;

    keepCurlLoaded();
    const CURLcode result = curl_easy_perform(curl.get());
    const bool complete = result == CURLE_OK || (result == CURLE_WRITE_ERROR && transfer.cut);
    long status = 0;
    if (!complete || curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0)
        return response;
    response.gotResponse = true;
    response.status = static_cast<std::int32_t>(status);
    response.body = std::move(transfer.body);
    return response;
}

}  // namespace CorvaneEQ::platform
