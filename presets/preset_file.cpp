/*
 * Turns parameter values into preset text and back. Saving takes the controller's current
 * normalised values, core ids first and registry parameters after them, formats them in memory and
 * hands the text to the atomic writer. Loading reads the bytes under the size cap, cuts them into
 * lines and returns the pairs; applying them is left to the caller.
 */
#include "presets/preset_file.h"

#include <cstdlib>

#include "feature/feature_registry.h"
#include "platform/atomic_file.h"
#include "platform/number_format.h"
#include "platform/small_file.h"
#include "plugin/controller.h"

namespace CorvaneEQ {

namespace {

std::vector<ParamId> buildCorePresetIds() {
    std::vector<ParamId> ids{kPhaseModeId, kLinearLatencyId};
    for (int band = 0; band < kParamBandCount; ++band)
        for (int k = 0; k < kBandParamCount; ++k) ids.push_back(bandParamId(kBandBase, band, k));
    for (int band = 0; band < kParamBandCount; ++band)
        for (int k = 0; k < kSpectralParamCount; ++k) ids.push_back(bandParamId(kSpectralBase, band, k));
    ids.push_back(kOutputGainId);
    return ids;
}

// strtoul's reading (white space, sign, saturation at ULONG_MAX), of which a
// 32-bit id keeps the low half.
ParamId leadingId(std::string_view text) {
    // strtoul needs a terminated string, which a view into the file's text does not promise.
    const std::string terminated(text);
    return static_cast<ParamId>(std::strtoul(terminated.c_str(), nullptr, 10));
}

}  // namespace

const std::vector<ParamId>& corePresetIds() {
    static const std::vector<ParamId> ids = buildCorePresetIds();
    return ids;
}

std::string presetFileText(const PresetValues& values, int significantDigits) {
    std::string text;
    text.reserve(kPresetHeader.size() + 1 + values.size() * 18);
    // The leading "#" makes the parser skip this line like a comment, so a text without the header
    // parses just as well.
    text += kPresetHeader;
    text += '\n';
    for (const PresetValue& pair : values) {
        text += std::to_string(pair.id);
        text += '=';
        text += platform::formatGeneral(pair.value, significantDigits);
        text += '\n';
    }
    return text;
}

PresetValues parsePresetText(std::string_view text) {
    PresetValues values;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The line leaves the text before it is judged, so each continue below still advances. For
        // a last line without LF, npos + 1 would wrap to 0 and the loop would never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // Split at the first "=": "1002=0.5" gives id 1002 and value 0.5. An id without digits
        // reads as 0 and its pair is kept.
        values.push_back({leadingId(line.substr(0, equals)), platform::leadingDouble(line.substr(equals + 1))});
    }
    return values;
}

bool writePresetFile(CorvaneEQController& controller, const std::string& path) {
    PresetValues values;
    for (const ParamId id : corePresetIds()) values.push_back({id, controller.getParamNormalized(id)});
    // notSaved wins when both flags are set.
    for (const ParamDef& def : controller.featureHost().registry().params())
        if (def.presetSaved && !def.notSaved) values.push_back({def.id, controller.getParamNormalized(def.id)});
    return platform::writeFileAtomically(path, presetFileText(values, kSavedPresetDigits));
}

PresetValues readPresetFile(const std::string& path) {
    std::string bytes;
    if (!platform::readSmallFile(path, bytes, kPresetFileMaxBytes)) return {};
    return parsePresetText(bytes);
}

}  // namespace CorvaneEQ
