#include "engine/fir_design.h"

#include "engine/finite.h"

#include <cmath>
#include <numbers>

namespace CorvaneEQ {

std::vector<double> designFromBinMagnitudes(const double* binMagnitudes, FftSetup& fft) {
    const int n = fft.size();
    std::vector<double> taps(static_cast<std::size_t>(n), 0.0);
    if (!fft.valid()) return taps;
    const int half = n / 2;
    // A magnitude that is not a number (a band evaluated at a pole) would
    // make every tap NaN and silence the output for as long as the set
    // plays; it counts as 0 instead.
    AlignedBuffer spectrum(static_cast<std::size_t>(n));
    spectrum[0] = finiteOrZero(binMagnitudes[0]);
    spectrum[1] = finiteOrZero(binMagnitudes[half]);
    for (int k = 1; k < half; ++k) spectrum[static_cast<std::size_t>(2 * k)] = finiteOrZero(binMagnitudes[k]);
    AlignedBuffer x(static_cast<std::size_t>(n));
    fft.inverseOrdered(spectrum.data(), x.data());

    // The rotation by N/2 centres the zero-phase response; the window runs
    // over N - 1 intervals (symmetric on N taps).
    const double step = 2.0 * std::numbers::pi / (n - 1);
    for (int i = 0; i < n; ++i) {
        const double theta = step * i;
        const double w =
            0.35875 - 0.48829 * std::cos(theta) + 0.14128 * std::cos(2.0 * theta) - 0.01168 * std::cos(3.0 * theta);
        taps[static_cast<std::size_t>(i)] = w * x[static_cast<std::size_t>((i + half) % n)] / n;
    }
    return taps;
}

std::vector<double> designFromMagnitude(double sampleRate, int taps,
                                        const std::function<double(double hz)>& magnitude) {
    if (taps <= 0) return {};
    FftSetup fft(taps);
    if (!fft.valid()) return std::vector<double>(static_cast<std::size_t>(taps), 0.0);
    const int half = taps / 2;
    std::vector<double> bins(static_cast<std::size_t>(half) + 1);
    for (int k = 0; k <= half; ++k) bins[static_cast<std::size_t>(k)] = magnitude(k * sampleRate / taps);
    return designFromBinMagnitudes(bins.data(), fft);
}

}  // namespace CorvaneEQ
