/*
 * Moves bytes and little-endian values between memory and a host stream. The typed reads fetch
 * four bytes through readStreamBytes and decode them with ByteReader, so the result does not
 * depend on the machine's byte order.
 */
#include "plugin/state_stream.h"

#include <algorithm>
#include <array>
#include <limits>

#include "pluginterfaces/base/ibstream.h"

using namespace Steinberg;

namespace CorvaneEQ {

bool readStreamBytes(IBStream* stream, std::uint8_t* data, std::int32_t size) {
    if (stream == nullptr || size < 0) return false;
    if (size == 0) return true;
    int32 read = 0;
    // The count is checked besides the result code, because a stream can report success for a
    // short read.
    return stream->read(data, size, &read) == kResultOk && read == size;
}

bool readStreamI32(IBStream* stream, std::int32_t& value) {
    std::array<std::uint8_t, 4> bytes{};
    if (!readStreamBytes(stream, bytes.data(), 4)) return false;
    ByteReader reader(bytes.data(), bytes.size());
    return reader.readI32(value);
}

bool readStreamF32(IBStream* stream, float& value) {
    std::array<std::uint8_t, 4> bytes{};
    if (!readStreamBytes(stream, bytes.data(), 4)) return false;
    ByteReader reader(bytes.data(), bytes.size());
    return reader.readF32(value);
}

bool skipStreamBytes(IBStream* stream, std::uint64_t n) {
    if (stream == nullptr) return n == 0;
    std::array<std::uint8_t, 4096> piece{};
    while (n > 0) {
        // For n = 10000 the pieces are 4096, 4096 and 1808 bytes.
        const auto size = static_cast<int32>(std::min<std::uint64_t>(n, piece.size()));
        int32 read = 0;
        // Unlike readStreamBytes, a short read is fine here and the loop asks again; a read of
        // nothing ends it, or it would never finish.
        if (stream->read(piece.data(), size, &read) != kResultOk || read <= 0) return false;
        // Capped at the size asked for, so a stream reporting more cannot make the unsigned n wrap
        // around.
        n -= static_cast<std::uint64_t>(std::min(read, size));
    }
    return true;
}

bool writeStreamBytes(IBStream* stream, const Bytes& bytes) {
    if (stream == nullptr || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int32>::max())) return false;
    if (bytes.empty()) return true;
    const auto size = static_cast<int32>(bytes.size());
    int32 written = 0;
    // The SDK's write takes a mutable buffer but does not change it.
    return stream->write(const_cast<std::uint8_t*>(bytes.data()), size, &written) == kResultOk && written == size;
}

}  // namespace CorvaneEQ
