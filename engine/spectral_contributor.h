#pragma once

#include <cstdint>

namespace CorvaneEQ {

// What a spectral contributor sees once per hop: the two 1024-point
// spectra of the hop's frames, before any gain, in the FFT adapter's
// ordered layout (element 0 the real DC bin, element 1 the real Nyquist bin
// 512, elements 2k and 2k + 1 the real and imaginary part of bin k).
struct EqSpectralFrame {
    const double* left = nullptr;
    const double* right = nullptr;
    std::int32_t fftSize = 1024;
    std::int32_t binCount = 513;
    double sampleRate = 48000.0;
    double frameRate = 48000.0 / 256.0;  // hops per second
    // The mean amplitude of a sinusoid at bin k in the two channels.
    double (*binMagnitude)(const EqSpectralFrame& frame, int bin) = nullptr;
};

// bin 0 and 512: (|left| + |right|) / 1024; otherwise
// (|left bin k| + |right bin k|) * 2 / 1024. A bin-centred sine of
// amplitude a in both channels reads a (the analysis window sums to N/2).
double spectralBinMagnitude(const EqSpectralFrame& frame, int bin);

// A processor part that shapes the spectral stage of its lane: once per hop,
// while it is active, it multiplies its own gain per bin into the stage's
// 513 gains. It must not change the spectra. Called on the audio thread.
class EqSpectralContributor {
public:
    virtual ~EqSpectralContributor() = default;
    virtual bool isActive() = 0;
    virtual void processSpectrum(const EqSpectralFrame& frame, double* gains) = 0;
};

}  // namespace CorvaneEQ
