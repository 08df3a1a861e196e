#pragma once

#include <string>

#include "host/wav_file.h"

namespace CorvaneEQ::host {

// Deterministic test signals at -6 dBFS peak (noise: the same sequence
// every run).
enum class SignalKind { Sine, Sweep, Noise, Impulse, Silence };

bool parseSignalKind(const std::string& name, SignalKind& kind);

// `frequency` is the sine's frequency; the sweep runs logarithmically from
// 20 Hz to 20 kHz (or to just below Nyquist at low rates).
AudioData makeSignal(SignalKind kind, double sampleRate, double seconds, int channels, double frequency = 1000.0);

}  // namespace CorvaneEQ::host
