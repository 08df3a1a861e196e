#pragma once

#include <nlohmann/json.hpp>

#include "webview/bindings.h"

// MIDI learn's page functions, in the order the page binds them. Each takes
// the call's argument array and answers its result; none fails on its
// arguments: wrong or missing ones become values that are refused or match
// nothing. UI thread.
namespace CorvaneEQ::midilearn {

class MidiLearnControllerPart;

class MidiLearnBindings final : public webhost::Bindings {
public:
    explicit MidiLearnBindings(MidiLearnControllerPart& part) : part_(part) {}

    // The eight functions below, in their order.
    void Bind(webhost::Webview* webview) override;

    // [paramId] -> {"ok": true, "name"} or {"ok": false, "reason": "not-learnable"}
    nlohmann::json midiLearnStart(const nlohmann::json& params);
    // [] -> true
    nlohmann::json midiLearnCancel(const nlohmann::json& params);
    // [keepAlive] -> the status after one tick
    nlohmann::json midiLearnStatus(const nlohmann::json& params);
    // [] -> {"version", "mappings": [{"cc", "paramId", "name"}...]}
    nlohmann::json midiLearnGetMappings(const nlohmann::json& params);
    // [paramId, cc] -> {"ok": true} or {"ok": false, "reason"}
    nlohmann::json midiLearnAssign(const nlohmann::json& params);
    // [paramId] -> true
    nlohmann::json midiLearnForget(const nlohmann::json& params);
    // [] -> true
    nlohmann::json midiLearnForgetAll(const nlohmann::json& params);
    // [paramId] -> bool
    nlohmann::json midiLearnIsLearnable(const nlohmann::json& params);

private:
    MidiLearnControllerPart& part_;
};

}  // namespace CorvaneEQ::midilearn
