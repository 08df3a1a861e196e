// libFuzzer entry for the feature chunk container and component payload
// parsers: any input parses without reading outside it, what parses never
// claims more bytes than the input holds, and a parsed container writes
// back into bytes that parse to the same chunks.
#include <cstdint>
#include <cstdlib>

#include "feature/feature_chunks.h"

using namespace CorvaneEQ;

namespace {
void require(bool condition) {
    if (!condition) std::abort();
}

void checkPayload(const std::uint8_t* data, std::size_t size) {
    ComponentChunkPayload payload;
    const bool ok = readComponentChunkPayload(data, size, payload);
    require(payload.pairs.size() <= kMaxComponentChunkPairs);
    require(4 + 8 * payload.pairs.size() + payload.partBytes.size() <= size || payload.pairs.empty());
    if (ok) require(writeComponentChunkPayload(payload.pairs, payload.partBytes).size() <= size);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FeatureChunkContainer chunks;
    if (readFeatureChunkContainer(data, size, chunks)) {
        require(chunks.size() <= kMaxFeatureChunkEntries);
        const Bytes again = writeFeatureChunkContainer(chunks);
        require(again.size() <= size || chunks.empty());
        FeatureChunkContainer reread;
        require(readFeatureChunkContainer(again, reread) && reread == chunks);
        for (const FeatureChunk& chunk : chunks) checkPayload(chunk.bytes.data(), chunk.bytes.size());
    } else {
        require(chunks.empty());
    }
    checkPayload(data, size);
    return 0;
}
