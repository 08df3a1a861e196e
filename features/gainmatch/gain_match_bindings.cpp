/*
 * Answers the page's gain match calls from the status block a processor shares through
 * GainMatchRegistry. Both functions only load and store atomics there, so neither calls into the
 * processor. A status call also asks for measurement, and a fast-adapt request waits for the
 * processor's next main-path block.
 */
#include "features/gainmatch/gain_match_bindings.h"

#include "feature/controller_services.h"
#include "features/gainmatch/gain_match_registry.h"
#include "platform/clock.h"
#include "webview/page_arguments.h"
#include "webview/webview.h"

namespace CorvaneEQ {
namespace {

constexpr std::int64_t kWatchMs = 3000;

}  // namespace

nlohmann::json GainMatchBindings::gmGetStatus(const nlohmann::json& params) {
    // No id, one that is not a number, or one not above 0: this
    // controller's own processor.
    std::uint64_t id = 0;
    if (!webhost::positiveNumberAsUint64(webhost::argAt(params, 0), id)) id = services_.instanceId();
    const std::shared_ptr<GainMatchShared> shared = GainMatchRegistry::instance().find(id);
    if (!shared) return {{"available", false}};
    // The processor compares this deadline with the same clock at each main-path block, so a page
    // polling more often than every 3 s keeps it measuring; the values returned below may still
    // predate that.
    shared->watchUntil.store(platform::clock().monotonicMs() + kWatchMs, std::memory_order_relaxed);
    return {{"available", true},
            {"compDb", static_cast<double>(shared->compDb.load(std::memory_order_relaxed))},
            {"warm", shared->warm.load(std::memory_order_relaxed)},
            {"measuring", shared->measuring.load(std::memory_order_relaxed)},
            {"latency", shared->latency.load(std::memory_order_relaxed)}};
}

void GainMatchBindings::Bind(webhost::Webview* webview) {
    static constexpr webhost::PageMethod<GainMatchBindings> kFunctions[] = {
        {"gmGetStatus", &GainMatchBindings::gmGetStatus},
        {"gmRequestFastAdapt", &GainMatchBindings::gmRequestFastAdapt},
    };
    webhost::bindPageMethods(webview, this, kFunctions);
}

nlohmann::json GainMatchBindings::gmRequestFastAdapt(const nlohmann::json& /*params*/) {
    const std::shared_ptr<GainMatchShared> shared = GainMatchRegistry::instance().find(services_.instanceId());
    if (!shared) return false;
    // Requests made before the processor takes the flag merge into one.
    shared->fastAdaptRequest.store(true, std::memory_order_relaxed);
    return true;
}

}  // namespace CorvaneEQ
