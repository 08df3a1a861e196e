#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace CorvaneEQ::host {

// The host application object handed to processor and controller in
// initialize: names the host and makes messages and attribute lists.
class HostContext final : public Steinberg::Vst::HostApplication {
public:
    HostContext() = default;
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) SMTG_OVERRIDE;
    // The SDK's version forwards to the interface-support object with the
    // wrong identifier; this one passes the asked-for one.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
};

// One call the controller made to the host.
struct HandlerCall {
    enum class Kind {
        BeginEdit,
        PerformEdit,
        EndEdit,
        Restart,
        SetDirty,
        RequestOpenEditor,
        StartGroupEdit,
        FinishGroupEdit
    };
    Kind kind;
    Steinberg::Vst::ParamID id = 0;
    double value = 0.0;
    Steinberg::int32 flags = 0;  // restart flags, or the dirty state (0/1)
    std::thread::id thread{};    // the thread the host was called on
};

// The component handler: records every call so tests can see which edits,
// restarts and dirty flags the controller reported.
class RecordingComponentHandler final : public Steinberg::Vst::IComponentHandler,
                                        public Steinberg::Vst::IComponentHandler2 {
public:
    RecordingComponentHandler() = default;
    virtual ~RecordingComponentHandler() = default;

    std::vector<HandlerCall> calls() const;
    void clear();
    // Restart flags or-ed together over all recorded restarts.
    Steinberg::int32 restartFlags() const;
    // Called inside every restartComponent, after it is recorded, as a host
    // that handles a restart at once does.
    void setRestartListener(std::function<void(Steinberg::int32 flags)> listener) {
        restartListener_ = std::move(listener);
    }

    // IComponentHandler
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) SMTG_OVERRIDE;
    // IComponentHandler2
    Steinberg::tresult PLUGIN_API setDirty(Steinberg::TBool state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString name) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API startGroupEdit() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API finishGroupEdit() SMTG_OVERRIDE;

    // FUnknown: owned by the host harness, not reference counted.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

private:
    void record(HandlerCall call);
    mutable std::mutex mutex_;
    std::vector<HandlerCall> calls_;
    std::function<void(Steinberg::int32)> restartListener_;
};

}  // namespace CorvaneEQ::host
