// The six curve functions of EqBindings.
#include <cmath>
#include <numbers>

#include "editor/curve_bands.h"
#include "editor/curve_points.h"
#include "editor/curve_source.h"
#include "editor/eq_bindings.h"
#include "editor/lane_filter.h"
#include "editor/live_data_source.h"
#include "engine/live_data.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "plugin/controller.h"
#include "webview/page_arguments.h"

namespace CorvaneEQ {

namespace {

constexpr int kWholeDefault = 256, kWholeMin = 16, kWholeMax = 2048;
constexpr int kBandDefault = 128, kBandMin = 16, kBandMax = 1024;

int wholePoints(const webhost::Json& params) { return curvePointCount(params, kWholeDefault, kWholeMin, kWholeMax); }
int bandPoints(const webhost::Json& params) { return curvePointCount(params, kBandDefault, kBandMin, kBandMax); }

// The live functions draw only this instance: its engine's live data is
// the only one at hand.
bool asksForAnotherInstance(const webhost::Json& params) {
    // The key itself is thrown away: only whether argument 1 holds a positive number counts, so
    // this instance's own key is treated like another's.
    std::uint64_t key = 0;
    return webhost::positiveNumberAsUint64(webhost::argAt(params, 1), key);
}

// Reads one band parameter from whichever instance the source stands for. The result is not yet in
// Hz, dB or on/off; each caller passes it through a mapping function first.
double value(const CurveSource& source, ParamId base, int band, int k) {
    return source.getter(bandParamId(base, band, k));
}

webhost::Json bandEntry(int band, webhost::Json points) {
    webhost::Json entry = webhost::Json::object();
    entry["band"] = band;
    entry["points"] = std::move(points);
    return entry;
}

}  // namespace

// The lane filter works on the built bands, so it has to run after buildCurveBands and before the
// points are computed from them. No gain table is passed, which is what sets this curve apart from
// the live one.
webhost::Json EqBindings::getEqCurve(const webhost::Json& params) {
    const CurveSource source = curveSource(*controller_, params, 1);
    if (!source.available) return webhost::Json::array();
    CurveBands bands = buildCurveBands(source, source.sampleRate, nullptr);
    applyLaneFilter(*controller_, source, bands);
    return wholeCurvePoints(bands, source.sampleRate, wholePoints(params));
}

webhost::Json EqBindings::getEqLiveCurve(const webhost::Json& params) {
    if (asksForAnotherInstance(params)) return nullptr;
    // The empty array carries no instance key, so the source is this controller's own; the page's
    // params are used further down for the point count alone.
    const CurveSource source = curveSource(*controller_, webhost::Json::array(), 1);
    // Has to stay in scope to the end of the function, because `live` and `spectral` are
    // references reached through it.
    const EditorLiveData held = editorLiveData(*controller_);
    EqLiveData& live = held.data();
    const LiveBandGains gains = liveBandGains(source, live);
    const EqSpectralGainCurve& spectral = live.spectralGainCurve();
    // Either a moving band or a valid spectral curve is enough to draw. The relaxed load only
    // answers that question; it orders no other memory.
    if (!gains.any && !spectral.valid.load(std::memory_order_relaxed)) return nullptr;
    CurveBands bands = buildCurveBands(source, source.sampleRate, &gains.gains);
    applyLaneFilter(*controller_, source, bands);
    return wholeCurvePoints(bands, source.sampleRate, wholePoints(params), &spectral);
}

// The lane filter is not applied here, so a band missing from the whole curve can still have its
// own entry.
webhost::Json EqBindings::getEqBandCurves(const webhost::Json& params) {
    const CurveSource source = curveSource(*controller_, params, 1);
    webhost::Json out = webhost::Json::array();
    if (!source.available) return out;
    const CurveBands bands = buildCurveBands(source, source.sampleRate, nullptr);
    const int points = bandPoints(params);
    for (int b = 0; b < kBandCount; ++b) {
        const EqBand& band = bands[static_cast<std::size_t>(b)];
        // Disabled bands are skipped, so an entry's position is not its band: with only bands 0
        // and 5 enabled the second entry carries "band" 5.
        if (band.enabled) out.push_back(bandEntry(b, bandCurvePoints(band, source.sampleRate, points)));
    }
    return out;
}

webhost::Json EqBindings::getEqLiveBandCurves(const webhost::Json& params) {
    webhost::Json out = webhost::Json::array();
    if (asksForAnotherInstance(params)) return out;
    const CurveSource source = curveSource(*controller_, webhost::Json::array(), 1);
    // The temporary that holds the live data lasts until the end of this statement. That is
    // enough, since `gains` is an object of its own and the live data is not read again.
    const LiveBandGains gains = liveBandGains(source, editorLiveData(*controller_).data());
    if (!gains.any) return out;
    const CurveBands bands = buildCurveBands(source, source.sampleRate, &gains.gains);
    const int points = bandPoints(params);
    for (int b = 0; b < kBandCount; ++b)
        if (gains.live[static_cast<std::size_t>(b)])
            out.push_back(bandEntry(b, bandCurvePoints(bands[static_cast<std::size_t>(b)], source.sampleRate, points)));
    return out;
}

webhost::Json EqBindings::getEqCeilingBandCurves(const webhost::Json& params) {
    const CurveSource source = curveSource(*controller_, params, 1);
    webhost::Json out = webhost::Json::array();
    if (!source.available) return out;
    CurveGains ceilings;
    // Bands that get no ceiling below keep NaN in the table; `marked` remembers which ones did, so
    // the output loop never has to test for NaN.
    ceilings.fill(std::nan(""));
    bool marked[kBandCount] = {};
    for (int b = 0; b < kBandCount; ++b) {
        // Both the band and its dynamics have to be on.
        if (!mapping::toggleOn(value(source, kBandBase, b, kBandEnabled)) ||
            !mapping::toggleOn(value(source, kBandBase, b, kBandDynamicsEnabled)))
            continue;
        const double g = mapping::gainDb(value(source, kBandBase, b, kBandGain));
        const double range = mapping::rangeDb(value(source, kBandBase, b, kBandRange));
        const bool expand = mapping::toggleOn(value(source, kBandBase, b, kBandDynamicsDirection));
        // A compressor's ceiling may cross 0 dB: the range is how far the
        // band can move, wherever that ends.
        const bool up = expand == (g >= 0.0);
        // With a range of 4 dB, a gain of +6 goes to +10 when expanding and to +2 otherwise; a
        // gain of -6 goes to -10 when expanding and to -2 otherwise. A gain of exactly 0 counts as
        // a boost, so expanding moves it up.
        ceilings[static_cast<std::size_t>(b)] = up ? g + range : g - range;
        marked[b] = true;
    }
    const CurveBands bands = buildCurveBands(source, source.sampleRate, &ceilings);
    const int points = bandPoints(params);
    for (int b = 0; b < kBandCount; ++b) {
        const EqBand& band = bands[static_cast<std::size_t>(b)];
        // The shape is tested here because it is read from the built band; a marked band without a
        // gain shape got a ceiling above but is left out of the answer.
        if (marked[b] && isGainShape(band.shape))
            out.push_back(bandEntry(b, bandCurvePoints(band, source.sampleRate, points)));
    }
    return out;
}

webhost::Json EqBindings::getEqSpectralCeilingBandCurves(const webhost::Json& params) {
    const CurveSource source = curveSource(*controller_, params, 1);
    webhost::Json out = webhost::Json::array();
    if (!source.available) return out;
    const CurveBands bands = buildCurveBands(source, source.sampleRate, nullptr);
    const int points = bandPoints(params);
    for (int b = 0; b < kBandCount; ++b) {
        const EqBand& band = bands[static_cast<std::size_t>(b)];
        if (!band.enabled || !isGainShape(band.shape)) continue;
        if (!mapping::toggleOn(value(source, kSpectralBase, b, kSpectralEnabled))) continue;
        const double centre = mapping::frequencyHz(value(source, kBandBase, b, kBandFreq));
        const double q = mapping::q(value(source, kBandBase, b, kBandQ));
        // Written as negated comparisons so that NaN is skipped too; the logarithm and the
        // division below need values above 0.
        if (!(centre > 0.0) || !(q > 0.0)) continue;
        const double lnCentre = std::log(centre);
        // Measured in natural-log units of frequency: a Q of 1 gives 0.5, so a bump centred on
        // 1000 Hz reaches from about 607 to 1649 Hz.
        const double halfWidth = 0.5 / q;
        double depth = mapping::rangeDb(value(source, kSpectralBase, b, kSpectralRange));
        // With the direction switch off the bump becomes a dip of the same size.
        if (!mapping::toggleOn(value(source, kSpectralBase, b, kSpectralDirection))) depth = -depth;
        // A raised cosine over ln f: full depth at the centre, nothing from
        // 0.5 / Q away on either side.
        const auto bump = [lnCentre, halfWidth, depth](double f) {
            // The distance from the centre as a fraction of the half width. For a depth of 6 dB, x
            // = 0 gives 6, x = 0.5 gives 3 and x near 1 gives almost 0, so the bump meets the flat
            // part without a step.
            const double x = std::fabs(std::log(f) - lnCentre) / halfWidth;
            return x < 1.0 ? depth * (std::cos(std::numbers::pi * x) + 1.0) / 2.0 : 0.0;
        };
        out.push_back(bandEntry(b, bandCurvePoints(band, source.sampleRate, points, bump)));
    }
    return out;
}

}  // namespace CorvaneEQ
