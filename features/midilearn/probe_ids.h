#pragma once

#include <cstdint>

// The probe parameters through which MIDI learn finds out which controller
// number a host sends, and the controller numbers themselves.
namespace CorvaneEQ::midilearn {

inline constexpr std::uint32_t kFirstProbeId = 1700;
// Probes 0..44 reveal the controller number mod 45 (the base); probes 45..47
// then reveal which of base, base + 45 and base + 90 it is.
inline constexpr std::int32_t kBaseProbeCount = 45;
inline constexpr std::int32_t kOffsetProbeCount = 3;
inline constexpr std::int32_t kProbeCount = kBaseProbeCount + kOffsetProbeCount;
// VST3's numbering: 0..127 the control changes, 128 channel aftertouch, 129
// pitch bend.
inline constexpr std::int32_t kControllerCount = 130;

// The probe index of a parameter id, or -1 when the id is no probe.
inline std::int32_t probeIndexOf(std::uint32_t id) {
    const std::uint32_t index = id - kFirstProbeId;  // wraps below 1700
    return index < static_cast<std::uint32_t>(kProbeCount) ? static_cast<std::int32_t>(index) : -1;
}

}  // namespace CorvaneEQ::midilearn
