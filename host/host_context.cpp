/*
 * Supplies the host side that a plug-in talks to: an application object that answers for its name
 * and interfaces, and a component handler that logs what the controller reports. The handler's
 * interface methods each build a HandlerCall and pass it to record, which adds the thread and
 * appends it under the mutex. Tests read the log back through calls and restartFlags.
 */
#include "host/host_context.h"

#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::host {

tresult PLUGIN_API HostContext::getName(String128 name) {
    static const char16_t kName[] = u"CorvaneEQ test host";
    // The size is in bytes and includes the terminator: 19 characters and the zero make 20 units
    // of 2 bytes, so 40 bytes, well within the 128 units of a String128.
    std::memcpy(name, kName, sizeof kName);
    return kResultOk;
}

tresult PLUGIN_API HostContext::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IHostApplication::iid)) {
        addRef();
        *obj = static_cast<IHostApplication*>(this);
        return kResultOk;
    }
    // Identifiers other than the two above are left to the SDK's support object. When it is absent
    // or declines, obj is set to null so the caller keeps no stale pointer.
    if (mPlugInterfaceSupport && mPlugInterfaceSupport->queryInterface(iid, obj) == kResultTrue) return kResultOk;
    *obj = nullptr;
    return kResultFalse;
}

std::vector<HandlerCall> RecordingComponentHandler::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void RecordingComponentHandler::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

int32 RecordingComponentHandler::restartFlags() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int32 flags = 0;
    // The kind has to be tested because setDirty keeps its 0 or 1 in the same field, and a dirty
    // call would otherwise add bit 1. Two restarts with flags 4 and 8 give 12.
    for (const HandlerCall& call : calls_)
        if (call.kind == HandlerCall::Kind::Restart) flags |= call.flags;
    return flags;
}

void RecordingComponentHandler::record(HandlerCall call) {
    // record runs directly on the thread that called the interface method, so this is the caller's
    // thread.
    call.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
}

tresult PLUGIN_API RecordingComponentHandler::beginEdit(ParamID id) {
    record({HandlerCall::Kind::BeginEdit, id});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    record({HandlerCall::Kind::PerformEdit, id, valueNormalized});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::endEdit(ParamID id) {
    record({HandlerCall::Kind::EndEdit, id});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::restartComponent(int32 flags) {
    record({HandlerCall::Kind::Restart, 0, 0.0, flags});
    // The mutex is free again by now, so the listener may call calls or restartFlags and will find
    // this restart included.
    if (restartListener_) restartListener_(flags);
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::setDirty(TBool state) {
    record({HandlerCall::Kind::SetDirty, 0, 0.0, state ? 1 : 0});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::requestOpenEditor(FIDString) {
    record({HandlerCall::Kind::RequestOpenEditor});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::startGroupEdit() {
    record({HandlerCall::Kind::StartGroupEdit});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::finishGroupEdit() {
    record({HandlerCall::Kind::FinishGroupEdit});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    // Both bases derive from FUnknown, so a request for it must settle on one of them; answering
    // through IComponentHandler gives the object a single identity.
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IComponentHandler::iid)) {
        *obj = static_cast<IComponentHandler*>(this);
        return kResultOk;
    }
    // This base has its own address inside the object, hence a separate cast rather than the
    // pointer used above.
    if (FUnknownPrivate::iidEqual(iid, IComponentHandler2::iid)) {
        *obj = static_cast<IComponentHandler2*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

}  // namespace CorvaneEQ::host
