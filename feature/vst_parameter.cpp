#include "feature/vst_parameter.h"

#include "params/value_mapping.h"
#include "pluginterfaces/base/ustring.h"
#include "public.sdk/source/vst/vstparameters.h"
#include "vst3/string_convert.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {

namespace {

constexpr int kString128Units = 128;

// Between its entries the stock list parameter shows the entry of equal
// bins, while the processor plays the nearest entry: a Slope at 0.39 would
// read "12 dB/oct" and sound 24. These show what plays.
class NearestEntryListParameter final : public StringListParameter {
public:
    using StringListParameter::StringListParameter;
    ParamValue toPlain(ParamValue normalized) const SMTG_OVERRIDE {
        return mapping::listIndex(normalized, getInfo().stepCount + 1);
    }
};

// The processor takes exactly 0.5 as on; the stock toggle shows "Off" there.
class ToggleParameter final : public Parameter {
public:
    using Parameter::Parameter;
    void toString(ParamValue normalized, String128 string) const SMTG_OVERRIDE {
        UString(string, str16BufferSize(String128)).assign(mapping::toggleOn(normalized) ? STR16("On") : STR16("Off"));
    }
    ParamValue toPlain(ParamValue normalized) const SMTG_OVERRIDE { return mapping::toggleOn(normalized) ? 1.0 : 0.0; }
    // A host's value field hands back what it showed; numbers still read as
    // the normalised value, as the stock parameter reads them.
    bool fromString(const TChar* string, ParamValue& normalized) const SMTG_OVERRIDE {
        if (strcmp16(string, STR16("On")) == 0) {
            normalized = 1.0;
            return true;
        }
        if (strcmp16(string, STR16("Off")) == 0) {
            normalized = 0.0;
            return true;
        }
        return Parameter::fromString(string, normalized);
    }
};

}  // namespace

Parameter* makeVstParameter(const ParamDef& def) {
    if (def.kind == ParamKind::List && def.entries.empty()) return nullptr;

    ParameterInfo info{};
    info.id = def.id;
    vst3::copyToUtf16Buffer(def.title, info.title, kString128Units);
    vst3::copyToUtf16Buffer(def.units, info.units, kString128Units);
    info.flags = (def.canAutomate ? ParameterInfo::kCanAutomate : 0) | (def.hidden ? ParameterInfo::kIsHidden : 0) |
                 (def.bypass ? ParameterInfo::kIsBypass : 0);
    info.unitId = kRootUnitId;
    // The processor seeds the same normalised value, so a fresh controller
    // and processor agree exactly.
    info.defaultNormalizedValue = mapping::clampUnit(def.defaultNormalized);

    switch (def.kind) {
        case ParamKind::List: {
            info.flags |= ParameterInfo::kIsList;
            info.stepCount = -1;  // each appended entry adds a step
            auto* list = new NearestEntryListParameter(info);
            for (const std::string& entry : def.entries) {
                String128 text{};
                vst3::copyToUtf16Buffer(entry, text, kString128Units);
                list->appendString(text);
            }
            return list;
        }
        case ParamKind::Range: {
            info.stepCount = 0;
            auto* range = new RangeParameter(info, def.minimum, def.maximum);
            range->setPrecision(def.precision);
            return range;
        }
        case ParamKind::Toggle: info.stepCount = 1; return new ToggleParameter(info);
        case ParamKind::Plain:
        default: info.stepCount = 0; return new Parameter(info);
    }
}

bool addVstParameter(ParameterContainer& container, const ParamDef& def) {
    try {
        Parameter* parameter = makeVstParameter(def);
        if (parameter == nullptr) return false;
        container.addParameter(parameter);  // takes the reference
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace CorvaneEQ
