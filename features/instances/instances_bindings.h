#pragma once

#include <nlohmann/json.hpp>

#include "webview/bindings.h"

// The page functions of the instances feature: seeing and editing the
// other instances of the process. Each takes the call's params array and
// answers a JSON value; none fails on its arguments. Each first records
// the calling thread as its own instance's owner thread, so that commands
// from other pages run only on the thread that serves this page.
namespace CorvaneEQ {

class InstancesControllerPart;

class InstancesBindings final : public webhost::Bindings {
public:
    explicit InstancesBindings(InstancesControllerPart& part) : part_(&part) {}

    // "instList", "instEdit", "instGesture", "instSetLabel", "instParams".
    void Bind(webhost::Webview* webview) override;

    // "instList" (no arguments): {"self", "available", "reason",
    // "instances"}; the instances whose processors run in this process,
    // with the first eight settings of each band.
    nlohmann::json instList(const nlohmann::json& params);
    // "instEdit" (key, paramId, value): sets a value in another instance
    // as one complete edit; {"ok", "result"}.
    nlohmann::json instEdit(const nlohmann::json& params);
    // "instGesture" (key, paramId, phase "begin" | "perform" | "end",
    // value): an edit gesture in another instance; {"ok", "result"}.
    nlohmann::json instGesture(const nlohmann::json& params);
    // "instSetLabel" (key, label); {"ok", "result"}.
    nlohmann::json instSetLabel(const nlohmann::json& params);
    // "instParams" (key, knownRevision): the instance's revision, processor
    // id, label, "editable", and all linkable values unless knownRevision
    // is its current revision.
    nlohmann::json instParams(const nlohmann::json& params);

private:
    void claimOwnerThread();

    InstancesControllerPart* part_;
};

}  // namespace CorvaneEQ
