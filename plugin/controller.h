#pragma once

#include <cstdint>
#include <memory>

#include "feature/controller_feature_host.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace CorvaneEQ {

// The plug-in's edit controller. Every host-facing parameter query is
// guarded here: the SDK's parameter container indexes with vector::at and
// its list parameters index their entries the same way, and no exception
// may reach a host.
class CorvaneEQController : public Steinberg::Vst::EditControllerEx1 {
public:
    class FeatureServices;

    CorvaneEQController();
    ~CorvaneEQController() override;

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API terminate() SMTG_OVERRIDE;

    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& valueNormalized) SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue valueNormalized) SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue plainValue) SMTG_OVERRIDE;

    // The id the processor sent in "CorvaneEQ.InstanceId"; 0 until then.
    std::uint64_t instanceId() const { return instanceId_; }

    OBJ_METHODS(CorvaneEQController, Steinberg::Vst::EditControllerEx1)
    REFCOUNT_METHODS(Steinberg::Vst::EditControllerEx1)

private:
    std::uint64_t instanceId_ = 0;
    // Declared before the feature host, so the parts die before the
    // services they hold.
    std::unique_ptr<FeatureServices> services_;
    ControllerFeatureHost featureHost_;
};

}  // namespace CorvaneEQ
