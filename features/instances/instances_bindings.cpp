/*
 * Answers the page's calls to list, edit and rename the instances of this process. A call first
 * records its thread on this instance's own entry, then finds the target's directory entry by key
 * and either reads what it has published or posts a command, which the target's controller part
 * carries out. Gestures begun here are remembered in the part's openGestures list, which the part
 * also uses to end leftovers when it terminates. Edits are checked before the target is looked up,
 * so bad arguments are reported as invalid even when the instance has gone.
 */
#include "features/instances/instances_bindings.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "engine/instance_taps.h"
#include "feature/instance_directory.h"
#include "features/instances/instances_controller_part.h"
#include "features/instances/label_text.h"
#include "features/instances/page_args.h"
#include "params/param_ids.h"
#include "webview/webview.h"

namespace CorvaneEQ {

namespace {

using json = nlohmann::json;

// The band settings "instList" shows: enabled, shape, frequency, gain, Q,
// slope, channel and dynamics enabled.
constexpr int kListedBandParams = 8;

// Only Applied counts as ok; the result text tells the page which other outcome it was.
json reply(InstancePostResult result) {
    return json{{"ok", result == InstancePostResult::Applied}, {"result", instancePostResultText(result)}};
}

// Has the same two fields as reply(), for arguments refused before anything is posted.
json invalidReply() { return json{{"ok", false}, {"result", "invalid"}}; }

// Six decimal places, halves away from zero, as the page has always shown
// them.
double roundedForList(double value) { return std::round(value * 1000000.0) * 0.000001; }

// NaN passes through std::clamp unchanged, so callers test the value with std::isfinite first.
double clampedNormalized(double value) { return std::clamp(value, 0.0, 1.0); }

bool isLinkable(std::uint32_t paramId) { return linkableIndex(paramId) >= 0; }

// A null directory is treated like an unknown key, so callers have one case to answer, Gone. The
// shared pointer keeps the entry alive for the rest of the call even if its instance leaves
// meanwhile.
std::shared_ptr<EqInstanceDirectoryEntry> findEntry(std::uint64_t key) {
    EqInstanceDirectory* directory = EqInstanceDirectory::instance();
    return directory != nullptr ? directory->find(key) : nullptr;
}

// A parameter id: converted as a key, then its low 32 bits.
std::uint32_t paramIdArg(const json& params, std::size_t i) {
    return static_cast<std::uint32_t>(instKeyArg(params, i) & 0xFFFFFFFFu);
}

}  // namespace

void InstancesBindings::claimOwnerThread() {
    if (const auto& own = part_->ownEntry()) own->claimOwnerThread();
}

json InstancesBindings::instList(const json& /*params*/) {
    claimOwnerThread();
    const std::shared_ptr<EqInstanceDirectoryEntry>& own = part_->ownEntry();
    // Starts with an empty instances array, so that the early answers below carry the same fields
    // as a full one.
    json result{{"self", own ? own->key() : std::uint64_t{0}}, {"instances", json::array()}};
    EqInstanceDirectory* directory = EqInstanceDirectory::instance();
    const auto unavailable = [&](const char* reason) {
        result["available"] = false;
        result["reason"] = reason;
        return result;
    };
    if (directory == nullptr || !own) return unavailable("unloading");
    const std::uint64_t ownId = part_->instanceId();
    // The id stays 0 until the processor's arrives, and without it there is no way to tell where
    // that processor runs.
    if (ownId == 0) return unavailable("unknown");
    EqInstanceTapsDirectory& taps = EqInstanceTapsDirectory::instance();
    // Without its own taps here, its processor runs in another process and
    // so, as far as this page can tell, do all the others.
    if (!taps.find(ownId)) return unavailable("distributed");

    result["available"] = true;
    result["reason"] = "";
    json& instances = result["instances"];
    for (const auto& entry : directory->list()) {
        if (!entry->connected()) continue;
        const std::uint64_t processorId = entry->processorId();
        // The test this instance passed above, now for each entry: one whose processor is not yet
        // known, or has no taps in this process, is left out rather than listed half filled.
        if (processorId == 0 || !taps.find(processorId)) continue;
        json bands = json::array();
        // Disabled bands are listed too, so a position in the array is the band's number.
        for (int band = 0; band < kParamBandCount; ++band) {
            json values = json::array();
            for (int k = 0; k < kListedBandParams; ++k)
                values.push_back(roundedForList(entry->publishedValue(bandParamId(kBandBase, band, k))));
            bands.push_back(std::move(values));
        }
        // Whether an entry is this instance is decided by comparing pointers, not ids. The
        // editable flag depends on the calling thread, which is why the thread is claimed at the
        // top: otherwise this instance's own entry could show a stale owner.
        instances.push_back(json{{"key", entry->key()},
                                 {"processorId", processorId},
                                 {"label", entry->label()},
                                 {"self", entry == own},
                                 {"editable", entry->isOwnerThread()},
                                 {"revision", entry->revision()},
                                 {"bands", std::move(bands)}});
    }
    return result;
}

json InstancesBindings::instEdit(const json& params) {
    claimOwnerThread();
    const std::uint64_t key = instKeyArg(params, 0);
    const std::uint32_t paramId = paramIdArg(params, 1);
    const double value = instValueArg(params, 2);
    // Non-finite values are refused here because clamping would let NaN through; finite ones
    // outside the range are accepted and clamped, so 1.5 is posted as 1.0.
    if (!isLinkable(paramId) || !std::isfinite(value)) return invalidReply();
    const auto entry = findEntry(key);
    if (!entry) return reply(InstancePostResult::Gone);
    // Kind 3 is a complete edit on the target's side, so nothing is added to openGestures.
    return reply(entry->post(InstanceCommand{3, paramId, clampedNormalized(value)}));
}

// A gesture is identified by its key and paramId together, so several parameters can be held at
// once. A repeated begin ends the recorded gesture and starts another, a perform without a record
// begins one first, and an end without a record posts nothing.
json InstancesBindings::instGesture(const json& params) {
    claimOwnerThread();
    const std::uint64_t key = instKeyArg(params, 0);
    const std::uint32_t paramId = paramIdArg(params, 1);
    const std::string phase = instTextArg(params, 2);
    const double value = instValueArg(params, 3);
    const bool begin = phase == "begin", perform = phase == "perform", end = phase == "end";
    if ((!begin && !perform && !end) || !isLinkable(paramId)) return invalidReply();
    // Only perform uses the value; begin and end post 0.0 whatever the page sent.
    if (perform && !std::isfinite(value)) return invalidReply();

    std::vector<InstancesControllerPart::OpenGesture>& open = part_->openGestures();
    const InstancesControllerPart::OpenGesture gesture{key, paramId};
    const auto record = std::find(open.begin(), open.end(), gesture);
    const bool recorded = record != open.end();

    const auto entry = findEntry(key);
    if (!entry) {
        // There is nobody left to post an end to, so the record is dropped here and does not
        // linger until terminate.
        if (recorded) open.erase(record);
        return reply(InstancePostResult::Gone);
    }
    if (begin) {
        if (recorded) {
            // The old gesture is ended before the new begin is posted. The erase invalidates the
            // iterator, and this branch returns without using it again.
            open.erase(record);
            entry->post(InstanceCommand{2, paramId, 0.0});
        }
        const InstancePostResult result = entry->post(InstanceCommand{0, paramId, 0.0});
        // A refused begin is not recorded, so neither a later end nor terminate posts an end for a
        // gesture that never started.
        if (result == InstancePostResult::Applied) open.push_back(gesture);
        return reply(result);
    }
    if (perform) {
        if (!recorded) {
            const InstancePostResult began = entry->post(InstanceCommand{0, paramId, 0.0});
            // The value is not sent without an open gesture; the page gets the begin's outcome
            // instead.
            if (began != InstancePostResult::Applied) return reply(began);
            open.push_back(gesture);
        }
        return reply(entry->post(InstanceCommand{1, paramId, clampedNormalized(value)}));
    }
    // Nothing is open, which is what the page asked for, so a second end or one after a refused
    // begin succeeds.
    if (!recorded) return reply(InstancePostResult::Applied);
    // Removed whatever the post below returns, so terminate does not try this end again.
    open.erase(record);
    return reply(entry->post(InstanceCommand{2, paramId, 0.0}));
}

json InstancesBindings::instSetLabel(const json& params) {
    claimOwnerThread();
    const std::uint64_t key = instKeyArg(params, 0);
    const auto entry = findEntry(key);
    if (!entry) return reply(InstancePostResult::Gone);
    // Empty is a label too: it clears the user label and the instance shows
    // its channel name again.
    return reply(entry->post(cleanLabel(instTextArg(params, 1))));
}

json InstancesBindings::instParams(const json& params) {
    claimOwnerThread();
    const std::uint64_t key = instKeyArg(params, 0);
    const std::uint64_t knownRevision = instKeyArg(params, 1);
    const auto entry = findEntry(key);
    // An entry can still be found or held after its instance disconnected; both cases read as
    // Gone.
    if (!entry || !entry->connected()) return reply(InstancePostResult::Gone);

    // Read first (acquire): everything below is at least as new as it.
    const std::uint64_t revision = entry->revision();
    json result{{"ok", true},
                {"result", "applied"},
                {"revision", revision},
                {"processorId", entry->processorId()},
                {"label", entry->label()},
                {"editable", entry->isOwnerThread()}};
    // Lets the page poll cheaply: if it knows revision 7 and 7 is current, the answer has no
    // values, while 6 brings all of them, not just the changes. A known revision of 0 brings them
    // too.
    if (knownRevision != 0 && knownRevision == revision) return result;

    json values = json::object();
    const LinkableParams& linkable = entry->linkable();
    // Keys are the ids as decimal text, since JSON object keys are strings. The values are not
    // rounded, unlike those of instList.
    for (std::size_t i = 0; i < linkable.size(); ++i)
        values[std::to_string(linkable.ids()[i])] = entry->publishedValueAt(i);
    result["values"] = std::move(values);
    return result;
}

void InstancesBindings::Bind(webhost::Webview* webview) {
    static constexpr webhost::PageMethod<InstancesBindings> kFunctions[] = {
        {"instList", &InstancesBindings::instList},       {"instEdit", &InstancesBindings::instEdit},
        {"instGesture", &InstancesBindings::instGesture}, {"instSetLabel", &InstancesBindings::instSetLabel},
        {"instParams", &InstancesBindings::instParams},
    };
    // The bound methods run on this object, so it has to outlive the page's calls.
    webhost::bindPageMethods(webview, this, kFunctions);
}

}  // namespace CorvaneEQ
