/*
 * Writes and reads a flat byte stream with little-endian numbers and length-prefixed strings. The
 * writer appends; the reader moves a position through its input, and each read goes through take,
 * which checks the bounds. One failed read makes all later ones fail.
 */
#include "feature/byte_codec.h"

#include <bit>
#include <cstring>

namespace CorvaneEQ {

namespace {
// Each byte is widened before its shift, so a top byte of 128 or more does not overflow a signed
// int. Bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
std::uint32_t loadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
}  // namespace

void ByteWriter::writeU8(std::uint8_t value) { bytes_.push_back(value); }

void ByteWriter::writeU32(std::uint32_t value) {
    const std::uint8_t le[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    bytes_.insert(bytes_.end(), le, le + 4);
}

void ByteWriter::writeF32(float value) { writeU32(std::bit_cast<std::uint32_t>(value)); }

// The low half goes first, so all eight bytes are little-endian, the order readU64 expects.
void ByteWriter::writeF64(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    writeU32(static_cast<std::uint32_t>(bits));
    writeU32(static_cast<std::uint32_t>(bits >> 32));
}

// The prefix counts bytes and no terminator follows; an empty string is four zero bytes.
void ByteWriter::writeString(std::string_view text) {
    writeU32(static_cast<std::uint32_t>(text.size()));
    writeBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void ByteWriter::writeBytes(const std::uint8_t* data, std::size_t size) {
    if (data != nullptr && size > 0) bytes_.insert(bytes_.end(), data, data + size);
}

bool ByteReader::take(std::uint64_t n, const std::uint8_t*& bytes) {
    // Comparing with the remaining bytes, rather than adding n to the position, cannot overflow
    // however large n is. On failure the position does not move.
    if (!ok_ || n > size_ - position_) {
        ok_ = false;
        return false;
    }
    bytes = data_ + position_;
    position_ += n;
    return true;
}

// As in the other reads, out keeps its value on failure.
bool ByteReader::readU8(std::uint8_t& out) {
    const std::uint8_t* p = nullptr;
    if (!take(1, p)) return false;
    out = p[0];
    return true;
}

bool ByteReader::readU32(std::uint32_t& out) {
    const std::uint8_t* p = nullptr;
    if (!take(4, p)) return false;
    out = loadU32(p);
    return true;
}

bool ByteReader::readI32(std::int32_t& out) {
    const std::uint8_t* p = nullptr;
    if (!take(4, p)) return false;
    out = static_cast<std::int32_t>(loadU32(p));
    return true;
}

bool ByteReader::readF32(float& out) {
    const std::uint8_t* p = nullptr;
    if (!take(4, p)) return false;
    out = std::bit_cast<float>(loadU32(p));
    return true;
}

bool ByteReader::readU64(std::uint64_t& out) {
    const std::uint8_t* p = nullptr;
    if (!take(8, p)) return false;
    out = static_cast<std::uint64_t>(loadU32(p)) | static_cast<std::uint64_t>(loadU32(p + 4)) << 32;
    return true;
}

bool ByteReader::readString(std::string& out, std::uint32_t maxLength) {
    std::uint32_t length = 0;
    if (!readU32(length)) return false;
    // Checked before the text is copied, so a corrupt length cannot cause a huge allocation.
    if (length > maxLength) {
        ok_ = false;
        return false;
    }
    const std::uint8_t* p = nullptr;
    if (!take(length, p)) return false;
    out.assign(reinterpret_cast<const char*>(p), length);
    return true;
}

bool ByteReader::skipBytes(std::uint64_t n) {
    const std::uint8_t* p = nullptr;
    return take(n, p);
}

}  // namespace CorvaneEQ
