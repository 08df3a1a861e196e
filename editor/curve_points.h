#pragma once

#include <functional>

#include "editor/curve_bands.h"
#include "webview/bindings.h"

// The points the page draws: a logarithmic grid from 20 Hz to 22 kHz, each
// point {"freqHz", "db"}. Responses are evaluated below 0.499 times the
// rate, so a grid frequency above that shows the response there while
// "freqHz" keeps the grid value.
namespace CorvaneEQ {

struct EqSpectralGainCurve;

// The point count of a call: its first argument's integer part when that
// is a number (saturating, so 1e300 is the most points), clamped to lo..hi;
// `fallback` when the first argument is missing or no number.
int curvePointCount(const webhost::Json& params, int fallback, int lo, int hi);

// Grid frequency i of n: 20 x 1100^(i / (n - 1)) Hz; 20 Hz for n = 1.
double curveFrequency(int i, int n);

// 20 log10(max(magnitude, 1e-12)): levels stop at -240 dB.
double curveLevelDb(double magnitude);

// The product of every band's response. With a spectral curve (valid, and
// its rate above 0), its gain interpolated at each frequency is added.
webhost::Json wholeCurvePoints(const CurveBands& bands, double sampleRate, int points,
                               const EqSpectralGainCurve* spectral = nullptr);

// One band's own response; `extraDb` (may be empty) adds a level at each
// grid frequency.
webhost::Json bandCurvePoints(const EqBand& band, double sampleRate, int points,
                              const std::function<double(double frequency)>& extraDb = {});

}  // namespace CorvaneEQ
