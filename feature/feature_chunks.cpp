/*
 * Serialises feature chunks at two levels: the container that lists the chunks of a state stream,
 * and the payload inside a component chunk. Each writer has a reader that takes the fields in the
 * same order, so a change to one needs the same change in the other. Once past the magic, the
 * container reader keeps what it could read and reports success, while the payload reader returns
 * false for a truncated payload.
 */
#include "feature/feature_chunks.h"

#include <algorithm>

namespace CorvaneEQ {

std::string fourccText(FourCC code) {
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i) {
        // i = 0 takes bits 24..31 and i = 3 takes bits 0..7, so 0x41420043 gives "AB?C".
        const auto byte = static_cast<unsigned char>(code >> (24 - 8 * i));
        if (byte >= 0x20 && byte <= 0x7E) text[static_cast<std::size_t>(i)] = static_cast<char>(byte);
    }
    return text;
}

// Takes 8 bytes for magic and count, then 12 per entry plus its bytes: two chunks of 3 and 0 bytes
// make 35.
Bytes writeFeatureChunkContainer(const FeatureChunkContainer& chunks) {
    ByteWriter writer;
    writer.writeU32(kFeatureChunkContainerMagic);
    writer.writeU32(static_cast<std::uint32_t>(chunks.size()));
    for (const FeatureChunk& chunk : chunks) {
        writer.writeU32(chunk.id);
        writer.writeU32(chunk.version);
        writer.writeU32(static_cast<std::uint32_t>(chunk.bytes.size()));
        writer.writeBytes(chunk.bytes);
    }
    return writer.take();
}

bool readFeatureChunkContainer(const std::uint8_t* data, std::size_t size, FeatureChunkContainer& chunks) {
    chunks.clear();
    ByteReader reader(data, size);
    std::uint32_t magic = 0;
    if (!reader.readU32(magic) || magic != kFeatureChunkContainerMagic) return false;
    std::uint32_t count = 0;
    // Bytes that end before a full count has been read are an empty container, not a failure.
    if (!reader.readU32(count)) return true;
    if (count > kMaxFeatureChunkEntries) count = kMaxFeatureChunkEntries;
    for (std::uint32_t i = 0; i < count; ++i) {
        FeatureChunk chunk;
        std::uint32_t length = 0;
        if (!reader.readU32(chunk.id) || !reader.readU32(chunk.version) || !reader.readU32(length)) break;
        // Taken before skipBytes moves the position; the copy below runs only once the skip has
        // shown that length bytes are there.
        const std::uint8_t* bytes = reader.current();
        if (!reader.skipBytes(length)) break;
        chunk.bytes.assign(bytes, bytes + length);
        chunks.push_back(std::move(chunk));
    }
    return true;
}

const FeatureChunk* findFeatureChunk(const FeatureChunkContainer& chunks, FourCC id) {
    for (const FeatureChunk& chunk : chunks)
        if (chunk.id == id) return &chunk;
    return nullptr;
}

Bytes writeComponentChunkPayload(const std::vector<ParamValuePair>& pairs, const Bytes& partBytes) {
    ByteWriter writer;
    writer.writeU32(static_cast<std::uint32_t>(pairs.size()));
    for (const ParamValuePair& pair : pairs) {
        writer.writeU32(pair.id);
        writer.writeF32(pair.value);
    }
    writer.writeU32(static_cast<std::uint32_t>(partBytes.size()));
    writer.writeBytes(partBytes);
    return writer.take();
}

bool readComponentChunkPayload(const std::uint8_t* data, std::size_t size, ComponentChunkPayload& payload) {
    payload.pairs.clear();
    payload.partBytes.clear();
    ByteReader reader(data, size);
    std::uint32_t count = 0;
    if (!reader.readU32(count) || count > kMaxComponentChunkPairs) return false;
    // Reserve only what the bytes can hold, whatever the count claims.
    payload.pairs.reserve(std::min<std::uint64_t>(count, reader.remaining() / 8));
    for (std::uint32_t i = 0; i < count; ++i) {
        ParamValuePair pair;
        // A count of 3 with 20 bytes behind it keeps two pairs, reads the third id and fails on
        // its value.
        if (!reader.readU32(pair.id) || !reader.readF32(pair.value)) return false;
        payload.pairs.push_back(pair);
    }
    std::uint32_t length = 0;
    if (!reader.readU32(length)) return false;
    const std::uint8_t* bytes = reader.current();
    if (!reader.skipBytes(length)) return false;
    payload.partBytes.assign(bytes, bytes + length);
    return true;
}

}  // namespace CorvaneEQ
