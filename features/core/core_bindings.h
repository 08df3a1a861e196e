#pragma once

#include "webview/bindings.h"

// The page functions of the core feature: the page's own key-value store,
// the raw taps of any instance, the taps' sidechain bus and label, the
// instance ids and the feature report. User-interface thread; each takes
// the call's params array and never fails on its arguments.
namespace CorvaneEQ {

class CoreControllerPart;

class CoreBindings final : public webhost::Bindings {
public:
    explicit CoreBindings(CoreControllerPart& part) : part_(&part) {}

    // "getEqTapRaw", "getEqTapRawOf", "setEqTapSidechainBus",
    // "getEqInstanceInfo", "setEqInstanceLabel", "getEqFeatureReport",
    // "getEqFeatureStore", "setEqFeatureStore", in this order.
    void Bind(webhost::Webview* webview) override;

    // [tap 1, count 2048]: the tap JSON of this instance.
    webhost::Json getEqTapRaw(const webhost::Json& params);
    // [instance id, tap 1, count 2048]: the tap JSON of any instance.
    webhost::Json getEqTapRawOf(const webhost::Json& params);
    // [bus -1]: clamped to -1..7; false without own taps.
    webhost::Json setEqTapSidechainBus(const webhost::Json& params);
    // {"instanceId", "instances", "label"}.
    webhost::Json getEqInstanceInfo(const webhost::Json& params);
    // [label]: false without own taps or a string.
    webhost::Json setEqInstanceLabel(const webhost::Json& params);
    // The registry report text.
    webhost::Json getEqFeatureReport(const webhost::Json& params);
    // [key]: the stored text, or null.
    webhost::Json getEqFeatureStore(const webhost::Json& params);
    // [key, value]: stores a string as it is and any other value as its
    // compact JSON text; a missing or null value removes the key. False
    // for a key that is no string, and for a key or value longer than a
    // saved store can load again (16 MiB).
    webhost::Json setEqFeatureStore(const webhost::Json& params);

private:
    CoreControllerPart* part_;
};

}  // namespace CorvaneEQ
