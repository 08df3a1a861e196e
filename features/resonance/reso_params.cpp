/*
 * Declares the resonance parameters: the global ones in id order, then the band parameters family
 * by family. One table of names and adding functions serves both the global slot and the bands, so
 * a shared parameter has the same range and default in either place.
 */
#include "features/resonance/reso_params.h"

#include <string>

#include "feature/param_def.h"

namespace CorvaneEQ::Reso {

namespace {

// What the global slot and every band slot share: depth, sharpness,
// selectivity, attack and release.
struct SharedParam {
    const char* name;
    void (*add)(ParamList& params, std::uint32_t id, std::string title);
};

// The 24 dB top is also the factor in depthDb; the two must change together, or the declared range
// and the applied depth disagree.
void addDepth(ParamList& params, std::uint32_t id, std::string title) {
    params.addRange(id, std::move(title), "dB", 0.0, 24.0, 6.0, 1);
}
// Declared in percent, but the processor part hands the normalised 0..1 value to the detector
// unscaled.
void addSharpness(ParamList& params, std::uint32_t id, std::string title) {
    params.addRange(id, std::move(title), "%", 0.0, 100.0, 50.0, 0);
}
void addSelectivity(ParamList& params, std::uint32_t id, std::string title) {
    params.addRange(id, std::move(title), "dB", 0.0, 12.0, 3.0, 1);
}
// The default is given normalised: ln 5 / ln 200 is about 0.304, and attackMs turns that back into
// 200^0.304 = 5 ms.
void addAttack(ParamList& params, std::uint32_t id, std::string title) {
    params.add(id, std::move(title), normFromLog(5.0, 1.0, 200.0)).units = "ms";
}
void addRelease(ParamList& params, std::uint32_t id, std::string title) {
    params.add(id, std::move(title), normFromLog(120.0, 10.0, 1000.0)).units = "ms";
}

// Index k - 1 is family k of the band parameters.
constexpr SharedParam kShared[] = {
    {"Resonance Depth", addDepth},   {"Resonance Sharpness", addSharpness}, {"Resonance Selectivity", addSelectivity},
    {"Resonance Attack", addAttack}, {"Resonance Release", addRelease},
};

}  // namespace

void declareParams(ParamList& params) {
    params.addToggle(kFullRangeId, "Resonance Full Range", false).latencyRelevant = true;
    // Ids 1101 to 1105 follow the table's order, so reordering kShared would give a parameter the
    // wrong id.
    for (int k = 0; k < 5; ++k) kShared[k].add(params, kDepthId + static_cast<std::uint32_t>(k), kShared[k].name);
    params.add(kLowLimitId, "Resonance Low Limit", normFromLog(20.0, 20.0, 20000.0)).units = "Hz";
    params.add(kHighLimitId, "Resonance High Limit", normFromLog(20000.0, 20.0, 20000.0)).units = "Hz";
    params.addToggle(kDeltaId, "Resonance Delta", false).canAutomate = false;

    for (int family = 0; family < kBandFamilies; ++family) {
        for (int band = 0; band < kBands; ++band) {
            // Band index 1 with family 3 gets id 4000 + 16 + 3 = 4019 and uses kShared[2], "Band 2
            // Resonance Selectivity".
            const std::uint32_t id = bandId(band, family);
            const std::string prefix = "Band " + std::to_string(band + 1) + " ";
            if (family == kResoOn)
                params.addToggle(id, prefix + "Resonance", false).latencyRelevant = true;
            else
                kShared[family - 1].add(params, id, prefix + kShared[family - 1].name);
        }
    }
}

}  // namespace CorvaneEQ::Reso
