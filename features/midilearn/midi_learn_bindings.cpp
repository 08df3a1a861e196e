/*
 * Translates the page's JSON calls into calls on the controller part and its state back into JSON.
 * The bindings hold no learning state of their own, so each answer reflects the part at that
 * moment. The page starts a learn, then polls midiLearnStatus, which both keeps the learn alive
 * and drives it forward, and can compare the returned version and completedSeq with earlier ones
 * to notice changes.
 */
#include "features/midilearn/midi_learn_bindings.h"

#include "features/midilearn/midi_learn_controller_part.h"
#include "features/midilearn/page_args.h"
#include "webview/webview.h"

namespace CorvaneEQ::midilearn {
namespace {

// A refusal is an ordinary result with ok false, not an exception, so the page can branch on the
// reason string.
nlohmann::json refusal(const char* reason) { return {{"ok", false}, {"reason", reason}}; }

}  // namespace

nlohmann::json MidiLearnBindings::midiLearnStart(const nlohmann::json& params) {
    const std::uint32_t paramId = pageParamIdArg(params, 0);
    if (!part_.startLearning(paramId)) return refusal("not-learnable");
    return {{"ok", true}, {"name", part_.parameterName(paramId)}};
}

nlohmann::json MidiLearnBindings::midiLearnCancel(const nlohmann::json& /*params*/) {
    // Passing true makes the host ask for its assignments again, which takes the probes out of
    // use. With nothing armed there is nothing to withdraw.
    if (part_.learning()) part_.disarm(true);
    return true;
}

nlohmann::json MidiLearnBindings::midiLearnStatus(const nlohmann::json& params) {
    // The keep-alive is renewed before the tick. The other way round, a poll arriving 4 s after
    // the last one would hit the 3 s limit in its own tick.
    if (pageBoolArg(params, 0)) part_.keepAlive();
    part_.tick();
    // Read after the tick, which may have just completed or timed out the learn.
    const bool armed = part_.learning();
    const auto armedId = static_cast<std::uint32_t>(part_.armedParameter());
    nlohmann::json completed = nullptr;
    // The last completion stays in every later answer; a rise in completedSeq, not the presence of
    // this object, marks a new one.
    if (part_.completedCount() != 0) {
        const auto id = static_cast<std::uint32_t>(part_.lastCompletedParameter());
        completed = {{"cc", part_.lastCompletedController()}, {"paramId", id}, {"name", part_.parameterName(id)}};
    }
    return {{"armed", armed},
            {"paramId", armed ? nlohmann::json(armedId) : nlohmann::json(nullptr)},
            {"name", armed ? part_.parameterName(armedId) : std::string()},
            {"phase", part_.phase()},
            {"version", part_.mappingVersion()},
            {"timedOut", part_.timedOut()},
            {"completedSeq", part_.completedCount()},
            {"completed", std::move(completed)}};
}

nlohmann::json MidiLearnBindings::midiLearnGetMappings(const nlohmann::json& /*params*/) {
    // Made an array explicitly, so that an empty table is sent as [] and not as null.
    nlohmann::json mappings = nlohmann::json::array();
    for (std::int32_t c = 0; c < kControllerCount; ++c) {
        const std::int32_t mapped = part_.mappedParameter(c);
        if (mapped == -1) continue;
        const auto id = static_cast<std::uint32_t>(mapped);
        mappings.push_back({{"cc", c}, {"paramId", id}, {"name", part_.parameterName(id)}});
    }
    return {{"version", part_.mappingVersion()}, {"mappings", std::move(mappings)}};
}

nlohmann::json MidiLearnBindings::midiLearnAssign(const nlohmann::json& params) {
    switch (part_.assignMapping(pageParamIdArg(params, 0), pageInt32Arg(params, 1))) {
        case MidiLearnControllerPart::AssignResult::Ok: return {{"ok", true}};
        case MidiLearnControllerPart::AssignResult::NotLearnable: return refusal("not-learnable");
        case MidiLearnControllerPart::AssignResult::BadController: return refusal("bad-controller");
    }
    // Reached only if the result is none of the listed values, since each case returns.
    return refusal("bad-controller");
}

nlohmann::json MidiLearnBindings::midiLearnForget(const nlohmann::json& params) {
    // Answers true whether or not a mapping existed; the version rises only if one was removed.
    part_.forgetParameter(pageParamIdArg(params, 0));
    return true;
}

nlohmann::json MidiLearnBindings::midiLearnForgetAll(const nlohmann::json& /*params*/) {
    part_.forgetAll();
    return true;
}

nlohmann::json MidiLearnBindings::midiLearnIsLearnable(const nlohmann::json& params) {
    return part_.isLearnable(pageParamIdArg(params, 0));
}

void MidiLearnBindings::Bind(webhost::Webview* webview) {
    static constexpr webhost::PageMethod<MidiLearnBindings> kFunctions[] = {
        {"midiLearnStart", &MidiLearnBindings::midiLearnStart},
        {"midiLearnCancel", &MidiLearnBindings::midiLearnCancel},
        {"midiLearnStatus", &MidiLearnBindings::midiLearnStatus},
        {"midiLearnGetMappings", &MidiLearnBindings::midiLearnGetMappings},
        {"midiLearnAssign", &MidiLearnBindings::midiLearnAssign},
        {"midiLearnForget", &MidiLearnBindings::midiLearnForget},
        {"midiLearnForgetAll", &MidiLearnBindings::midiLearnForgetAll},
        {"midiLearnIsLearnable", &MidiLearnBindings::midiLearnIsLearnable},
    };
    webhost::bindPageMethods(webview, this, kFunctions);
}

}  // namespace CorvaneEQ::midilearn
