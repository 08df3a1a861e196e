/*
 * Turns the controller's state into stream bytes and back. The writer gathers the header fields
 * and text in one buffer, then appends the feature chunks straight to the stream. The reader takes
 * the fields in the same order, so both must change together.
 */
#include "plugin/controller_state.h"

#include <algorithm>
#include <cstring>

#include "feature/feature_stream.h"
#include "plugin/state_stream.h"

using namespace Steinberg;

namespace CorvaneEQ {

bool writeControllerStateChunk(IBStream* stream, const ControllerStateChunk& chunk) {
    if (stream == nullptr) return false;
    const std::string& text = chunk.abInactiveSlotJson;
    // Without a zero byte find gives npos, and the minimum is the whole size; "ab", zero, "c"
    // gives 2.
    const std::size_t length = std::min(text.find('\0'), text.size());
    ByteWriter writer;
    writer.writeU32(kControllerStateMagic);
    writer.writeU32(static_cast<std::uint32_t>(kControllerStateVersion));
    writer.writeU32(static_cast<std::uint32_t>(chunk.abActiveSlot));
    // The length counts the terminating zero: "ab" stores 3, an empty text 1.
    writer.writeU32(static_cast<std::uint32_t>(length + 1));
    writer.writeBytes(reinterpret_cast<const std::uint8_t*>(text.data()), length);
    writer.writeU8(0);
    return writeStreamBytes(stream, writer.bytes()) && writeFeatureChunks(stream, chunk.chunks);
}

bool readControllerStateChunk(IBStream* stream, ControllerStateChunk& chunk) {
    chunk = ControllerStateChunk{};
    std::int32_t magic = 0;
    std::int32_t version = 0;
    if (!readStreamI32(stream, magic) || static_cast<FourCC>(magic) != kControllerStateMagic) return false;
    if (!readStreamI32(stream, version)) return false;

    if (!readStreamI32(stream, chunk.abActiveSlot)) chunk.abActiveSlot = 0;
    std::int32_t field = 0;
    if (readStreamI32(stream, field)) {
        if (field >= 1 && field <= kMaxInactiveSlotTextField) {
            Bytes bytes(static_cast<std::size_t>(field));
            if (readStreamBytes(stream, bytes.data(), field)) {
                const auto* text = reinterpret_cast<const char*>(bytes.data());
                // Stops at the first zero, or at the field's end if it holds none.
                chunk.abInactiveSlotJson.assign(text, strnlen(text, bytes.size()));
            }
        } else if (field > kMaxInactiveSlotTextField) {
            // Texts this long were always written in full; passing over them
            // keeps the container behind them.
            skipStreamBytes(stream, static_cast<std::uint64_t>(field));
        }
    }
    // Version 1 ends after the text, so its chunks stay empty.
    if (version > 1) chunk.chunks = readFeatureChunks(stream);
    return true;
}

}  // namespace CorvaneEQ
