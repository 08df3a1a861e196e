#pragma once

#include <cstdint>
#include <string>

#include "feature/feature_chunks.h"

namespace Steinberg {
class IBStream;
}

// The controller's state chunk: the magic "CEQG", a version, the page's
// active A/B slot and the text of its inactive slot, then (from version 2
// on) the feature chunk container of the controller parts' chunks.
namespace CorvaneEQ {

inline constexpr FourCC kControllerStateMagic = fourcc("CEQG");
inline constexpr std::int32_t kControllerStateVersion = 2;
// The longest stored text field (the text plus its terminating zero) that
// loads; longer ones load as an empty text.
inline constexpr std::int32_t kMaxInactiveSlotTextField = 262144;

struct ControllerStateChunk {
    std::int32_t abActiveSlot = 0;
    std::string abInactiveSlotJson;
    FeatureChunkContainer chunks;
};

// Writes version 2; the text is stored up to its first zero byte. False for
// a null stream or a write that failed or fell short.
bool writeControllerStateChunk(Steinberg::IBStream* stream, const ControllerStateChunk& chunk);

// Reads a controller state. False, with `chunk` reset to slot 0, an empty
// text and no chunks, when the stream is null, has another magic or no
// version. A slot that cannot be read is 0; a text field whose length is
// out of range is passed over (when its bytes are there), so the
// container after it still loads, and the text is empty, as it is when
// the text field is cut short.
bool readControllerStateChunk(Steinberg::IBStream* stream, ControllerStateChunk& chunk);

}  // namespace CorvaneEQ
