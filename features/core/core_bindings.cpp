/*
 * Answers the page's calls by reading or changing three things: the core part's key-value store,
 * the taps of an instance, and the feature registry's report. Bind exposes the handlers by name,
 * and each picks its arguments out of the params array by position. Handlers for this instance ask
 * the part for its taps on each call and cope with having none. The store handlers work directly
 * on the part's map, which the part saves and loads.
 */
#include "features/core/core_bindings.h"

#include <algorithm>
#include <memory>
#include <string>

#include "engine/instance_taps.h"
#include "feature/controller_services.h"
#include "feature/feature_registry.h"
#include "features/core/core_controller_part.h"
#include "features/core/tap_json.h"
#include "plugin/controller.h"
#include "webview/page_arguments.h"
#include "webview/webview.h"

namespace CorvaneEQ {

namespace {
constexpr std::int32_t kDefaultTap = 1;  // output
constexpr std::int32_t kDefaultCount = 2048;
}  // namespace

void CoreBindings::Bind(webhost::Webview* webview) {
    static constexpr webhost::PageMethod<CoreBindings> kFunctions[] = {
        {"getEqTapRaw", &CoreBindings::getEqTapRaw},
        {"getEqTapRawOf", &CoreBindings::getEqTapRawOf},
        {"setEqTapSidechainBus", &CoreBindings::setEqTapSidechainBus},
        {"getEqInstanceInfo", &CoreBindings::getEqInstanceInfo},
        {"setEqInstanceLabel", &CoreBindings::setEqInstanceLabel},
        {"getEqFeatureReport", &CoreBindings::getEqFeatureReport},
        {"getEqFeatureStore", &CoreBindings::getEqFeatureStore},
        {"setEqFeatureStore", &CoreBindings::setEqFeatureStore},
    };
    webhost::bindPageMethods(webview, this, kFunctions);
}

webhost::Json CoreBindings::getEqTapRaw(const webhost::Json& params) {
    // The shared pointer keeps the taps alive while the JSON is built; an empty one makes tapJson
    // answer that nothing is available.
    const std::shared_ptr<EqInstanceTaps> taps = part_->ownTaps();
    return core::tapJson(taps.get(), core::argInt(params, 0, kDefaultTap), core::argInt(params, 1, kDefaultCount));
}

webhost::Json CoreBindings::getEqTapRawOf(const webhost::Json& params) {
    // Stays 0 for the lookup unless the first argument converts to an id.
    std::uint64_t id = 0;
    webhost::positiveNumberAsUint64(webhost::argAt(params, 0), id);
    const std::shared_ptr<EqInstanceTaps> taps = EqInstanceTapsDirectory::instance().find(id);
    return core::tapJson(taps.get(), core::argInt(params, 1, kDefaultTap), core::argInt(params, 2, kDefaultCount));
}

webhost::Json CoreBindings::setEqTapSidechainBus(const webhost::Json& params) {
    const std::shared_ptr<EqInstanceTaps> taps = part_->ownTaps();
    if (!taps) return false;
    // Bus 9 becomes 7 and -5 becomes -1; an argument that is no number also selects -1.
    taps->setSelectedSidechainBus(std::clamp(core::argInt(params, 0, -1), -1, 7));
    return true;
}

webhost::Json CoreBindings::getEqInstanceInfo(const webhost::Json&) {
    const std::shared_ptr<EqInstanceTaps> taps = part_->ownTaps();
    webhost::Json out = webhost::Json::object();
    out["instanceId"] = part_->services().instanceId();
    webhost::Json ids = webhost::Json::array();
    for (std::uint64_t id : EqInstanceTapsDirectory::instance().ids()) ids.push_back(id);
    out["instances"] = std::move(ids);
    // Without own taps the id and the list are still reported, with an empty label.
    out["label"] = taps ? taps->label() : std::string();
    return out;
}

webhost::Json CoreBindings::setEqInstanceLabel(const webhost::Json& params) {
    const webhost::Json& label = webhost::argAt(params, 0);
    const std::shared_ptr<EqInstanceTaps> taps = part_->ownTaps();
    if (!taps || !label.is_string()) return false;
    taps->setLabel(label.get<std::string>());
    return true;
}

webhost::Json CoreBindings::getEqFeatureReport(const webhost::Json&) {
    CorvaneEQController* controller = part_->services().controller();
    // The controller's own registry comes first; the process-wide one answers while there is no
    // controller.
    return controller != nullptr ? controller->featureHost().registry().report() : FeatureRegistry::instance().report();
}

webhost::Json CoreBindings::getEqFeatureStore(const webhost::Json& params) {
    const webhost::Json& key = webhost::argAt(params, 0);
    // The type check has to come first, because get_ref throws on a value that is not a string.
    if (!key.is_string()) return nullptr;
    const auto it = part_->featureStore.find(key.get_ref<const std::string&>());
    if (it == part_->featureStore.end()) return nullptr;
    return it->second;
}

webhost::Json CoreBindings::setEqFeatureStore(const webhost::Json& params) {
    const webhost::Json& key = webhost::argAt(params, 0);
    if (!key.is_string()) return false;
    const std::string& keyText = key.get_ref<const std::string&>();
    // What the chunk reader would refuse must not be accepted: the entry,
    // and every one after it, would vanish at the next load.
    if (keyText.size() > CoreControllerPart::kMaxStoreText) return false;
    const webhost::Json& value = webhost::argAt(params, 1);
    // Removal succeeds even when the key was never stored.
    if (value.is_null()) {
        part_->featureStore.erase(keyText);
        return true;
    }
    // Dumping a string would wrap it in quotes, so strings are taken raw. The number 5 is stored
    // as the text 5, and the getter returns that text, not a number.
    std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    if (text.size() > CoreControllerPart::kMaxStoreText) return false;
    part_->featureStore[keyText] = std::move(text);
    return true;
}

}  // namespace CorvaneEQ
