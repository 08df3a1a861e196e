#pragma once

#include <string>
#include <vector>

namespace CorvaneEQ::host {

// Deinterleaved audio with its sample rate.
struct AudioData {
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;

    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

// Reads RIFF/WAVE: PCM 16, 24 and 32 bit, IEEE float 32 and 64 bit, plain
// or extensible headers.
bool readWav(const std::string& path, AudioData& audio, std::string* error = nullptr);

// Writes 32-bit IEEE float WAVE.
bool writeWav(const std::string& path, const AudioData& audio, std::string* error = nullptr);

}  // namespace CorvaneEQ::host
