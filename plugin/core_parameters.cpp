/*
 * Builds the table of core parameter definitions once and turns it into SDK parameter objects on
 * request. Small builders fill in one definition each; the band functions call them in creation
 * order, and the finished list is shared by reference. Ids come from the band index and a
 * parameter constant, not from the position in the list, so moving a line changes the creation
 * order but no id.
 */
#include "plugin/core_parameters.h"

#include <cstdio>
#include <string>

#include "feature/vst_parameter.h"
#include "params/value_mapping.h"

namespace CorvaneEQ {

namespace {

using Entries = std::vector<std::string>;

// Bands count from 0 in code and from 1 in titles: band 0 with "Band %d Gain" gives "Band 1 Gain".
// The format must hold exactly one %d, and a title beyond 63 characters would be cut.
std::string bandTitle(const char* format, int band) {
    char text[64];
    std::snprintf(text, sizeof text, format, band + 1);
    return text;
}

// The base of the other builders, which change only the kind and what belongs to it. The default
// must already be normalized; callers convert real values such as 1000 Hz through the mapping
// functions first.
ParamDef plain(ParamId id, std::string title, const char* units, double defaultNormalized) {
    ParamDef def;
    def.id = id;
    def.title = std::move(title);
    def.units = units;
    def.kind = ParamKind::Plain;
    def.defaultNormalized = defaultNormalized;
    return def;
}

// Toggles start switched off, at 0.0.
ParamDef toggle(ParamId id, std::string title) {
    ParamDef def = plain(id, std::move(title), "", 0.0);
    def.kind = ParamKind::Toggle;
    return def;
}

// Every core list starts at its first entry.
ParamDef list(ParamId id, std::string title, Entries entries) {
    // Normalized 0.0 selects entry 0, so putting another entry first changes the default.
    ParamDef def = plain(id, std::move(title), "", 0.0);
    def.kind = ParamKind::List;
    def.entries = std::move(entries);
    return def;
}

const Entries kCompressExpand = {"Compress", "Expand"};

// Appends one band's 16 parameters. With dynamics disabled, gain and range at 0 dB and the band
// itself off, a new instance starts neutral.
void addBand(std::vector<ParamDef>& defs, int band) {
    using namespace mapping;
    const auto id = [band](int k) { return bandParamId(kBandBase, band, k); };
    const auto title = [band](const char* format) { return bandTitle(format, band); };
    defs.push_back(toggle(id(kBandEnabled), title("Band %d Enabled")));
    defs.push_back(list(
        id(kBandShape), title("Band %d Shape"),
        {"Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut", "Notch", "Band Pass", "Tilt Shelf", "Allpass"}));
    defs.push_back(plain(id(kBandFreq), title("Band %d Freq"), "Hz", normFrequency(1000.0)));
    defs.push_back(plain(id(kBandGain), title("Band %d Gain"), "dB", normGain(0.0)));
    defs.push_back(plain(id(kBandQ), title("Band %d Q"), "", normQ(0.707)));
    defs.push_back(
        list(id(kBandSlope), title("Band %d Slope"), {"6 dB/oct", "12 dB/oct", "24 dB/oct", "48 dB/oct", "96 dB/oct"}));
    defs.push_back(list(id(kBandChannel), title("Band %d Channel"), {"Stereo", "Left", "Right", "Mid", "Side"}));
    defs.push_back(toggle(id(kBandDynamicsEnabled), title("Band %d Dynamics Enabled")));
    defs.push_back(plain(id(kBandThreshold), title("Band %d Threshold"), "dB", normThreshold(0.0)));
    defs.push_back(plain(id(kBandRatio), title("Band %d Ratio"), ":1", normRatio(2.0)));
    defs.push_back(plain(id(kBandAttack), title("Band %d Attack"), "ms", normAttack(10.0)));
    defs.push_back(plain(id(kBandRelease), title("Band %d Release"), "ms", normRelease(150.0)));
    defs.push_back(list(id(kBandSidechainSource), title("Band %d Sidechain Source"), {"Internal", "External"}));
    defs.push_back(plain(id(kBandRange), title("Band %d Range"), "dB", normRange(0.0)));
    defs.push_back(list(id(kBandDynamicsDirection), title("Band %d Dynamics Direction"), kCompressExpand));
    Entries busses;
    // Entry 0 reads "Sidechain 1", so the list index is one less than the number shown.
    for (int n = 1; n <= kParamSidechainBusCount; ++n) busses.push_back("Sidechain " + std::to_string(n));
    defs.push_back(list(id(kBandSidechainBus), title("Band %d Sidechain Bus"), busses));
}

// Appends the 7 spectral parameters, whose ids lie in a block of their own while the titles carry
// the same band number. The defaults differ from the band dynamics: threshold -20 dB instead of 0,
// ratio 4 instead of 2, range 18 dB instead of 0.
void addSpectral(std::vector<ParamDef>& defs, int band) {
    using namespace mapping;
    const auto id = [band](int k) { return bandParamId(kSpectralBase, band, k); };
    const auto title = [band](const char* format) { return bandTitle(format, band); };
    defs.push_back(toggle(id(kSpectralEnabled), title("Band %d Spectral Dynamics Enabled")));
    defs.push_back(plain(id(kSpectralThreshold), title("Band %d Spectral Threshold"), "dB", normThreshold(-20.0)));
    defs.push_back(plain(id(kSpectralRatio), title("Band %d Spectral Ratio"), ":1", normRatio(4.0)));
    defs.push_back(plain(id(kSpectralAttack), title("Band %d Spectral Attack"), "ms", normAttack(10.0)));
    defs.push_back(plain(id(kSpectralRelease), title("Band %d Spectral Release"), "ms", normRelease(100.0)));
    defs.push_back(plain(id(kSpectralRange), title("Band %d Spectral Range"), "dB", normRange(18.0)));
    defs.push_back(list(id(kSpectralDirection), title("Band %d Spectral Direction"), kCompressExpand));
}

std::vector<ParamDef> buildCoreParameters() {
    std::vector<ParamDef> defs;
    // Room for 3 + 24 * (16 + 7) = 555 definitions, so the vector does not reallocate while it
    // grows.
    defs.reserve(kCoreParamCount);
    defs.push_back(list(kPhaseModeId, "Phase Mode", {"Natural", "Linear"}));
    defs.push_back(list(kLinearLatencyId, "Linear Latency", {"Low", "Medium", "High", "Max"}));
    ParamDef output = plain(kOutputGainId, "Output Gain", "dB", mapping::normOutputGain(0.0));
    // The one core parameter with explicit bounds; its default is still normalized, from 0 dB.
    output.kind = ParamKind::Range;
    output.minimum = -24.0;
    output.maximum = 24.0;
    output.precision = 1;
    defs.push_back(output);
    for (int band = 0; band < kParamBandCount; ++band) {
        addBand(defs, band);
        addSpectral(defs, band);
    }
    return defs;
}

}  // namespace

// Built at the first call, which the language makes safe between threads. The reference stays
// valid until static destruction; if building throws, the next call tries again.
const std::vector<ParamDef>& coreParameters() {
    static const std::vector<ParamDef> defs = buildCoreParameters();
    return defs;
}

bool createCoreParameters(Steinberg::Vst::ParameterContainer& container) {
    try {
        // The first call may build the table and run out of memory, so it stays inside the try.
        // Parameters added before a failure are not removed here.
        for (const ParamDef& def : coreParameters())
            if (!addVstParameter(container, def)) return false;
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace CorvaneEQ
