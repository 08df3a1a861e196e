// Drive's aliasing through the real module, against what its oversampling
// promises: a bin-centred 7 kHz sine through a +12 dB bell, clipped at
// 24 dB. The steady output repeats every FFT frame, so every component
// sits on a bin and the bins that are not harmonics of the sine hold only
// aliases. The promise folds the shaper's ideal harmonics through both
// half-band decimators, each attenuating where it lets a harmonic fold.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/fft.h"
#include "features/drive/drive_processor_part.h"
#include "features/drive/drive_shapes.h"
#include "features/drive/half_band.h"
#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/render.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/module_instance.h"

using namespace Steinberg::Vst;

namespace CorvaneEQ::host {
namespace {

constexpr int kSize = 65536;
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

std::vector<double> powerSpectrum(const std::vector<float>& x, std::size_t from) {
    FftSetup fft(kSize);
    std::vector<double> frame(x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(from) + kSize);
    std::vector<double> spectrum(kSize);
    fft.forwardOrdered(frame.data(), spectrum.data());
    std::vector<double> power(kSize / 2);
    for (int k = 1; k < kSize / 2; ++k) {
        const double re = spectrum[static_cast<std::size_t>(2 * k)];
        const double im = spectrum[static_cast<std::size_t>(2 * k + 1)];
        power[static_cast<std::size_t>(k)] = re * re + im * im;
    }
    return power;
}

double aliasedEnergy(const std::vector<double>& power, int bin) {
    double sum = 0.0;
    for (int k = 1; k < kSize / 2; ++k)
        if (k % bin != 0) sum += power[static_cast<std::size_t>(k)];
    return sum;
}

// A half-band low-pass's gain at `omega` (radians per sample of its own
// rate) from its stored odd taps, the centre tap being 0.5.
template <std::size_t N>
double halfBandGain(const std::array<double, N>& taps, double omega) {
    // Taps at -(N - 1), -(N - 3), ..., N - 1.
    double h = 0.5;
    for (std::size_t k = 0; k < N; ++k)
        h += taps[k] * std::cos(omega * (2.0 * static_cast<double>(k) - static_cast<double>(N - 1)));
    return std::fabs(h);
}

// Folds bin k of a frame of `size` bins into 0 ... size / 2.
long fold(long k, long size) {
    k %= size;
    return k > size / 2 ? size - k : k;
}

TEST(DriveModuleAliasingTest, ClippedSevenKilohertzStaysWithinThePromiseAndFarBelowANaiveShaper) {
    const int bin = static_cast<int>(std::lround(7000.0 / kRate * kSize));
    const double hz = bin * kRate / kSize;
    const double driveDb = 24.0;
    AudioData input;
    input.sampleRate = kRate;
    input.channels.assign(2, std::vector<float>(3 * kSize));
    for (std::size_t n = 0; n < input.channels[0].size(); ++n)
        input.channels[0][n] = input.channels[1][n] =
            static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * bin * static_cast<double>(n % kSize) / kSize));
    const std::vector<ParamSetting> eq{{bandParamId(kBandBase, 0, kBandEnabled), 1.0},
                                       {bandParamId(kBandBase, 0, kBandFreq), mapping::normFrequency(hz)},
                                       {bandParamId(kBandBase, 0, kBandGain), mapping::normGain(12.0)}};
    std::vector<ParamSetting> driven = eq;
    driven.push_back({driveParamId(0, kDriveOn), 1.0});
    driven.push_back({driveParamId(0, kDriveType), 1.0});  // Clip
    driven.push_back({driveParamId(0, kDriveAmount), driveDb / 24.0});

    LoadedModule plainModule;
    PluginInstance plain;
    LoadedModule module;
    PluginInstance instance;
    ASSERT_TRUE(test::startModuleInstance(plainModule, plain, kRate, kBlock));
    ASSERT_TRUE(test::startModuleInstance(module, instance, kRate, kBlock));
    ASSERT_TRUE(applySettings(plain, eq, kRate, kBlock, 0));
    ASSERT_TRUE(applySettings(instance, driven, kRate, kBlock, 0));
    const AudioData eqOut = renderThrough(plain, input, kBlock);
    const AudioData out = renderThrough(instance, input, kBlock);
    const std::size_t from = 2 * kSize;

    // The band's contribution, measured: what the bell adds at its centre.
    std::vector<float> added(eqOut.channels[0].size());
    for (std::size_t n = 0; n < added.size(); ++n) added[n] = eqOut.channels[0][n] - input.channels[0][n];
    const double amplitude = 2.0 * std::sqrt(powerSpectrum(added, from)[static_cast<std::size_t>(bin)]) / kSize;
    ASSERT_NEAR(amplitude, 0.75, 0.02);

    const double g = driveGain(driveDb);
    // The shaper's ideal harmonics: one period of its distortion, densely.
    constexpr int kDense = 1 << 15;
    std::vector<double> period(kDense);
    for (int m = 0; m < kDense; ++m) {
        const double d = amplitude * std::sin(2.0 * std::numbers::pi * m / kDense);
        period[static_cast<std::size_t>(m)] = driveShape(kDriveClip, g * d) / g - d;
    }
    FftSetup denseFft(kDense);
    std::vector<double> harmonics(kDense);
    denseFft.forwardOrdered(period.data(), harmonics.data());
    const DriveHalfBandTables& tables = driveHalfBandTables();
    const auto harmonic = [&](int h) {
        return 2.0 *
               std::hypot(harmonics[static_cast<std::size_t>(2 * h)], harmonics[static_cast<std::size_t>(2 * h + 1)]) /
               kDense;
    };
    double promise = 0.0;
    for (int h = 2; h < kDense / 2; ++h) {
        const double a = harmonic(h);
        // Bins of a frame at 4x, then 2x, then the base rate.
        const long k4 = fold(static_cast<long>(h) * bin, 4L * kSize);
        const long k2 = fold(k4, 2L * kSize);
        const long k1 = fold(k2, kSize);
        if (k1 % bin == 0) continue;
        const double hs =
            halfBandGain(tables.shortTaps, 2.0 * std::numbers::pi * static_cast<double>(k4) / (4.0 * kSize));
        const double hl =
            halfBandGain(tables.longTaps, 2.0 * std::numbers::pi * static_cast<double>(k2) / (2.0 * kSize));
        const double inBin = a * hs * hl * kSize / 2.0;
        promise += inBin * inBin;
    }

    // A shaper at the base rate on the same contribution.
    std::vector<float> naive(kSize);
    for (std::size_t n = 0; n < naive.size(); ++n) {
        const double d = amplitude * std::sin(2.0 * std::numbers::pi * bin * static_cast<double>(n) / kSize);
        naive[n] = static_cast<float>(driveShape(kDriveClip, g * d) / g - d);
    }
    const double naiveAliased = aliasedEnergy(powerSpectrum(naive, 0), bin);

    // The third harmonic (21 kHz) is the one in the audio band: the
    // distortion is there, at the shaper's level, as the decimators pass it.
    const long third = 3L * bin;
    const double thirdPassed =
        harmonic(3) *
        halfBandGain(tables.shortTaps, 2.0 * std::numbers::pi * static_cast<double>(third) / (4.0 * kSize)) *
        halfBandGain(tables.longTaps, 2.0 * std::numbers::pi * static_cast<double>(third) / (2.0 * kSize)) * kSize /
        2.0;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const std::vector<double> power = powerSpectrum(out.channels[ch], from);
        EXPECT_NEAR(10.0 * std::log10(power[static_cast<std::size_t>(third)] / (thirdPassed * thirdPassed)), 0.0, 1.0);
        const double aliased = aliasedEnergy(power, bin);
        const double marginDb = 10.0 * std::log10(promise / aliased);
        const double belowNaiveDb = 10.0 * std::log10(naiveAliased / aliased);
        // Measured here: 22.5 dB inside the promise (the antiderivative
        // shaper's averaging attenuates before the decimators do) and
        // 58 dB below the naive shaper.
        RecordProperty("margin_to_promise_db", std::to_string(marginDb));
        RecordProperty("below_naive_db", std::to_string(belowNaiveDb));
        EXPECT_GE(marginDb, 0.0) << "aliased " << aliased << ", promised " << promise;
        EXPECT_GE(belowNaiveDb, 40.0);
    }
}

}  // namespace
}  // namespace CorvaneEQ::host
