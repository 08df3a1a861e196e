/*
 * Maps signal names to kinds and computes the samples of a kind. The signal is computed once, into
 * the first channel, and then copied to the others, so all channels are identical. The buffers
 * start zeroed, which is why silence needs no code and the impulse sets just one sample.
 */
#include "host/test_signal.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace CorvaneEQ::host {

// Names match exactly, including case; an unknown name leaves `kind` unchanged.
bool parseSignalKind(const std::string& name, SignalKind& kind) {
    if (name == "sine")
        kind = SignalKind::Sine;
    else if (name == "sweep")
        kind = SignalKind::Sweep;
    else if (name == "noise")
        kind = SignalKind::Noise;
    else if (name == "impulse")
        kind = SignalKind::Impulse;
    else if (name == "silence")
        kind = SignalKind::Silence;
    else
        return false;
    return true;
}

AudioData makeSignal(SignalKind kind, double sampleRate, double seconds, int channels, double frequency) {
    constexpr double kPeak = 0.5;  // -6 dBFS
    AudioData audio;
    audio.sampleRate = sampleRate;
    // Fractions of a frame are dropped, and a negative length gives 0 frames: 2 s at 48000 Hz is
    // 96000.
    const auto frames = static_cast<std::size_t>(std::max(0.0, seconds * sampleRate));
    audio.channels.assign(static_cast<std::size_t>(std::max(1, channels)), std::vector<float>(frames, 0.0f));
    auto& first = audio.channels.front();

    switch (kind) {
        case SignalKind::Sine:
            for (std::size_t n = 0; n < frames; ++n)
                first[n] = static_cast<float>(kPeak * std::sin(2.0 * std::numbers::pi * frequency * n / sampleRate));
            break;
        case SignalKind::Sweep: {
            // Exponential sweep: phase = 2 pi f0 T / ln(f1/f0) (e^(t ln(f1/f0) / T) - 1).
            const double f0 = 20.0;
            // Stays below half the sample rate to avoid aliasing: at 44100 Hz the sweep ends at
            // 19845 Hz, at 48000 Hz at the full 20000 Hz.
            const double f1 = std::min(20000.0, 0.45 * sampleRate);
            const double duration = std::max(seconds, 1e-9);
            const double k = std::log(f1 / f0);
            for (std::size_t n = 0; n < frames; ++n) {
                const double t = n / sampleRate;
                const double phase = 2.0 * std::numbers::pi * f0 * duration / k * (std::exp(t * k / duration) - 1.0);
                first[n] = static_cast<float>(kPeak * std::sin(phase));
            }
            break;
        }
        case SignalKind::Noise: {
            // A fixed seed makes each run repeat the same noise. It must not be 0, since the
            // shifts and xors would keep the state at 0.
            std::uint64_t state = 0x9E3779B97F4A7C15ull;
            for (std::size_t n = 0; n < frames; ++n) {
                // xorshift64*: fast, deterministic, good enough for test noise.
                state ^= state >> 12;
                state ^= state << 25;
                state ^= state >> 27;
                const std::uint64_t r = state * 0x2545F4914F6CDD1Dull;
                // The top 53 bits fit a double exactly. Scaling by 2 / 2^53 gives 0 up to just
                // under 2, so the result lies between -0.5 and 0.5.
                first[n] = static_cast<float>(kPeak * ((r >> 11) * (2.0 / 9007199254740992.0) - 1.0));
            }
            break;
        }
        case SignalKind::Impulse:
            // The impulse is a full-scale 1.0, not kPeak. The test keeps an empty buffer from
            // being indexed.
            if (frames > 0) first[0] = 1.0f;
            break;
        case SignalKind::Silence: break;
    }
    for (std::size_t c = 1; c < audio.channels.size(); ++c) audio.channels[c] = first;
    return audio;
}

}  // namespace CorvaneEQ::host
