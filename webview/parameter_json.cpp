/*
 * Builds the JSON object that describes one parameter to the page, copying everything at the time
 * of the call, so the result does not depend on the parameter afterwards.
 */
#include "webview/parameter_json.h"

#include <iterator>

#include "vst3/string_convert.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::webhost {

namespace {
// The array's capacity, not a text length; it also bounds the reads of title and shortTitle.
constexpr int kUnits = static_cast<int>(std::size(ParameterInfo{}.units));
}

Json ParameterToJson(Parameter& parameter) {
    const ParameterInfo& info = parameter.getInfo();
    Json units = Json::array();
    // Goes through the whole array without stopping at the terminator; "dB" starts as 100, 66.
    for (const TChar unit : info.units) units.push_back(static_cast<std::uint16_t>(unit));

    // The library makes an object of a braced list only while each entry is a pair starting with a
    // string; otherwise it becomes an array.
    Json out = {
        {"normalized", parameter.getNormalized()},
        {"precision", parameter.getPrecision()},
        {"unitID", parameter.getUnitID()},
        {"info",
         {
             {"id", static_cast<std::uint32_t>(info.id)},
             {"title", vst3::utf16BufferToUtf8(info.title, kUnits)},
             {"shortTitle", vst3::utf16BufferToUtf8(info.shortTitle, kUnits)},
             {"units", std::move(units)},
             {"stepCount", info.stepCount},
             {"defaultNormalizedValue", info.defaultNormalizedValue},
             {"flags", info.flags},
         }},
    };
    // By class name, so classes derived from RangeParameter count too.
    RangeParameter* range = FCast<RangeParameter>(&parameter);
    // Present for every parameter, so the page can test it before reading min and max.
    out["isRangeParameter"] = range != nullptr;
    if (range != nullptr) {
        out["min"] = range->getMin();
        out["max"] = range->getMax();
    }
    return out;
}

}  // namespace CorvaneEQ::webhost
