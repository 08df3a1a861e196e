#pragma once

#include "webview/bindings.h"

// The page functions through which the page draws the equaliser: curves of
// the whole EQ and of single bands from parameter values (this instance's,
// or another's through the instance directory), the engine's live data,
// and the band solo. One per controller, made on first use and kept for
// its lifetime; bound to every editor view. User-interface thread; each
// function takes the call's params array, answers a JSON value and never
// fails on its arguments.
namespace CorvaneEQ {

class CorvaneEQController;

class EqBindings final : public webhost::Bindings {
public:
    explicit EqBindings(CorvaneEQController& controller) : controller_(&controller) {}

    // "getEqCurve", "getEqLiveCurve", "getEqBandCurves",
    // "getEqLiveBandCurves", "getEqCeilingBandCurves",
    // "getEqSpectralCeilingBandCurves", "getEqWaveformRaw",
    // "setEqSoloBand", "getEqGainReduction", "getEqAutoThresholdRef",
    // "getEqLevels", in this order.
    void Bind(webhost::Webview* webview) override;

    // --- curves: [points, instance]; points defaults to 256 (16..2048) for
    // the whole EQ, 128 (16..1024) per band; an instance key above 0 draws
    // another instance, whose absence answers [] ---

    // Array of {"freqHz", "db"}: every band, less those the analyzer does
    // not hear in a surround layout.
    webhost::Json getEqCurve(const webhost::Json& params);
    // The curve with the live dynamic gains and the spectral stage's gain;
    // null while nothing moves, and for another instance.
    webhost::Json getEqLiveCurve(const webhost::Json& params);
    // Array of {"band", "points"} per enabled band.
    webhost::Json getEqBandCurves(const webhost::Json& params);
    // Per band with a live gain, at that gain; [] for another instance.
    webhost::Json getEqLiveBandCurves(const webhost::Json& params);
    // Per dynamic gain-shaped band, at the gain its range lets it reach.
    webhost::Json getEqCeilingBandCurves(const webhost::Json& params);
    // Per gain-shaped band with spectral dynamics: its curve with a raised
    // cosine bump of its spectral range around its frequency.
    webhost::Json getEqSpectralCeilingBandCurves(const webhost::Json& params);

    // --- live data and solo ---

    // [count] (2048, 64..8192): {"sampleRate", "left", "right"}, the newest
    // count output samples, oldest first.
    webhost::Json getEqWaveformRaw(const webhost::Json& params);
    // [band]: a JSON integer goes to the processor as it is (0..23 solo,
    // anything else clears); true then, false for anything else.
    webhost::Json setEqSoloBand(const webhost::Json& params);
    webhost::Json getEqGainReduction(const webhost::Json& params);
    webhost::Json getEqAutoThresholdRef(const webhost::Json& params);
    // {"mainInL", "mainInR", "mainOutL", "mainOutR", "sidechain": 8 x
    // {"active", "l", "r"}}.
    webhost::Json getEqLevels(const webhost::Json& params);

private:
    CorvaneEQController* controller_;
};

}  // namespace CorvaneEQ
