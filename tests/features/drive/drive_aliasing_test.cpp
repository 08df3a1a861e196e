// Drive's anti-aliasing: a bin-centred 7 kHz contribution, as a +12 dB bell
// adds it, clipped at 24 dB of drive. The output's steady state repeats
// every FFT frame, so every component sits exactly on a bin: the bins that
// are not harmonics of the sine hold only aliases.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/fft.h"
#include "features/drive/drive_channel.h"
#include "features/drive/drive_shapes.h"

namespace CorvaneEQ {
namespace {

constexpr int kSize = 65536;
constexpr double kRate = 48000.0;

// Energy in the bins that are not harmonics of `bin`, and in those that are.
struct Split {
    double aliased = 0.0;
    double harmonic = 0.0;
};

Split splitSpectrum(const std::vector<double>& frame, int bin) {
    FftSetup fft(kSize);
    std::vector<double> spectrum(kSize);
    fft.forwardOrdered(frame.data(), spectrum.data());
    Split split;
    for (int k = 1; k < kSize / 2; ++k) {
        const double re = spectrum[static_cast<std::size_t>(2 * k)];
        const double im = spectrum[static_cast<std::size_t>(2 * k + 1)];
        (k % bin == 0 ? split.harmonic : split.aliased) += re * re + im * im;
    }
    return split;
}

TEST(DriveAliasingTest, ClippedSevenKilohertzAliasesFarBelowANaiveShaper) {
    const int bin = static_cast<int>(std::lround(7000.0 / kRate * kSize));
    const double g = driveGain(24.0);
    const double amplitude = 0.75;  // 3 x 0.25: what a +12 dB bell adds at its centre
    auto contribution = [&](long n) {
        return amplitude * std::sin(2.0 * std::numbers::pi * bin * static_cast<double>(n) / kSize);
    };

    DriveChannelState state;
    state.shape = kDriveClip;
    const DriveHalfBandTables& tables = driveHalfBandTables();
    for (long n = 0; n < kSize; ++n) driveSample(state, tables, contribution(n), g, 0.0);  // settle
    std::vector<double> ours(kSize), naive(kSize);
    for (long n = 0; n < kSize; ++n) {
        const double d = contribution(kSize + n);
        ours[static_cast<std::size_t>(n)] = driveSample(state, tables, d, g, 0.0);
        naive[static_cast<std::size_t>(n)] = driveShape(kDriveClip, g * d) / g - d;
    }
    const Split o = splitSpectrum(ours, bin);
    const Split b = splitSpectrum(naive, bin);
    const double oursDb = 10.0 * std::log10(o.aliased / o.harmonic);
    const double naiveDb = 10.0 * std::log10(b.aliased / b.harmonic);
    RecordProperty("aliased_to_harmonic_db", std::to_string(oursDb));
    RecordProperty("naive_aliased_to_harmonic_db", std::to_string(naiveDb));
    EXPECT_LT(oursDb, naiveDb - 40.0) << "ours " << oursDb << " dB, naive " << naiveDb << " dB";
    // The in-band harmonics are the same distortion, only band-limited.
    EXPECT_NEAR(10.0 * std::log10(o.harmonic / b.harmonic), 0.0, 1.0);
}

}  // namespace
}  // namespace CorvaneEQ
