/*
 * Samples band responses on a logarithmic frequency grid and packs them as JSON points in dB.
 * Responses are multiplied as complex numbers, so their phases count, and only the product becomes
 * a level. The spectral gain and extraDb are already in dB and are added after that.
 */
#include "editor/curve_points.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "engine/band_response.h"
#include "engine/live_data.h"
#include "webview/page_arguments.h"

namespace CorvaneEQ {

namespace {

webhost::Json point(double frequency, double db) {
    webhost::Json p = webhost::Json::object();
    p["freqHz"] = frequency;
    p["db"] = db;
    return p;
}

// Gain of the spectral stage's 513 bins (1024-point spectrum) at a
// frequency, linear between neighbouring bins.
double spectralGainAt(const EqSpectralGainCurve& curve, double frequency, double rate) {
    constexpr int kLast = EqSpectralGainCurve::kPoints - 1;
    // Fractional bin position: 1000 Hz at a rate of 48000 gives 21.33, so the result lies a third
    // of the way from bin 21 to bin 22.
    const double m = frequency * 1024.0 / rate;
    const double t = std::floor(m);
    // The range is tested on the double because casting one that does not fit an int is undefined.
    // Above the last bin both indices are kLast, so the curve goes on at that bin's gain.
    const int i0 = t < 0.0 ? 0 : (t > kLast ? kLast : static_cast<int>(t));
    const int i1 = std::min(i0 + 1, kLast);
    const double g0 = curve.db[static_cast<std::size_t>(i0)].load(std::memory_order_relaxed);
    const double g1 = curve.db[static_cast<std::size_t>(i1)].load(std::memory_order_relaxed);
    return g0 + (g1 - g0) * (m - t);
}

}  // namespace

int curvePointCount(const webhost::Json& params, int fallback, int lo, int hi) {
    const webhost::Json& first = webhost::argAt(params, 0);
    if (!first.is_number()) return fallback;
    return std::clamp(webhost::readInt32(first), lo, hi);
}

double curveFrequency(int i, int n) {
    if (n <= 1) return 20.0;
    // The exponent runs from 0 to 1, so the ends are 20 and 22000 Hz; with n = 3 the middle point
    // is about 663 Hz, their geometric mean.
    return 20.0 * std::pow(1100.0, static_cast<double>(i) / static_cast<double>(n - 1));
}

double curveLevelDb(double magnitude) { return 20.0 * std::log10(std::max(magnitude, 1e-12)); }

webhost::Json wholeCurvePoints(const CurveBands& bands, double sampleRate, int points,
                               const EqSpectralGainCurve* spectral) {
    const double limit = 0.499 * sampleRate;
    // Stays 0 without a valid curve, which switches off the spectral term in the loop.
    double spectralRate = 0.0;
    if (spectral != nullptr && spectral->valid.load(std::memory_order_relaxed))
        spectralRate = spectral->sampleRate.load(std::memory_order_relaxed);
    // Disabled bands answer 1; leaving them out changes no product.
    std::vector<const EqBand*> active;
    for (const EqBand& band : bands)
        if (band.enabled) active.push_back(&band);
    webhost::Json out = webhost::Json::array();
    for (int i = 0; i < points; ++i) {
        const double f = curveFrequency(i, points);
        const double at = std::min(f, limit);
        std::complex<double> h = 1.0;
        for (const EqBand* band : active) h *= bandResponse(*band, at, sampleRate);
        double db = curveLevelDb(std::abs(h));
        // Takes f, not the limited frequency: the lookup uses the curve's own rate and does its
        // own limiting at the last bin.
        if (spectralRate > 0.0) db += spectralGainAt(*spectral, f, spectralRate);
        out.push_back(point(f, db));
    }
    return out;
}

webhost::Json bandCurvePoints(const EqBand& band, double sampleRate, int points,
                              const std::function<double(double frequency)>& extraDb) {
    const double limit = 0.499 * sampleRate;
    webhost::Json out = webhost::Json::array();
    for (int i = 0; i < points; ++i) {
        const double f = curveFrequency(i, points);
        double db = curveLevelDb(std::abs(bandResponse(band, std::min(f, limit), sampleRate)));
        // Calling an empty std::function throws, hence the test.
        if (extraDb) db += extraDb(f);
        out.push_back(point(f, db));
    }
    return out;
}

}  // namespace CorvaneEQ
