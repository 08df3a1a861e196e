/*
 * Moves a chunk container between a host stream and memory: reading gathers the stream's bytes in
 * one buffer before parsing, writing serialises the whole container before touching the stream.
 */
#include "feature/feature_stream.h"

#include "pluginterfaces/base/ibstream.h"

using namespace Steinberg;

namespace CorvaneEQ {

FeatureChunkContainer readFeatureChunks(IBStream* stream) {
    FeatureChunkContainer chunks;
    if (stream == nullptr) return chunks;
    constexpr int32 kPiece = 4096;
    Bytes bytes;
    while (bytes.size() <= kMaxFeatureChunkStreamBytes) {
        const std::size_t held = bytes.size();
        // Grown by a full piece first, then cut to what arrived: 4096 held and 100 read goes to
        // 8192, then 4196.
        bytes.resize(held + kPiece);
        int32 read = 0;
        const tresult result = stream->read(bytes.data() + held, kPiece, &read);
        if (result != kResultOk || read <= 0) {
            bytes.resize(held);
            break;
        }
        // A reported count above the request is capped, so the size never passes the room made.
        bytes.resize(held + static_cast<std::size_t>(read < kPiece ? read : kPiece));
    }
    readFeatureChunkContainer(bytes, chunks);
    return chunks;
}

bool writeFeatureChunks(IBStream* stream, const FeatureChunkContainer& chunks) {
    if (stream == nullptr) return false;
    Bytes bytes = writeFeatureChunkContainer(chunks);
    // Nothing to store counts as success, without a write call.
    if (bytes.empty()) return true;
    int32 written = 0;
    const tresult result = stream->write(bytes.data(), static_cast<int32>(bytes.size()), &written);
    return result == kResultOk && written == static_cast<int32>(bytes.size());
}

}  // namespace CorvaneEQ
