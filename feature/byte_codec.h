#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The little-endian byte codec of all feature state. Values are written and
// read byte by byte, so the format does not depend on the machine.
namespace CorvaneEQ {

using Bytes = std::vector<std::uint8_t>;

// Appends values to a growable byte array.
class ByteWriter {
public:
    void writeU8(std::uint8_t value);
    void writeU32(std::uint32_t value);
    void writeF32(float value);   // the float's bits, as writeU32
    void writeF64(double value);  // the double's bits, 8 bytes
    // The byte length as writeU32, then the bytes, no terminator.
    void writeString(std::string_view text);
    void writeBytes(const std::uint8_t* data, std::size_t size);
    void writeBytes(const Bytes& bytes) { writeBytes(bytes.data(), bytes.size()); }

    const Bytes& bytes() const { return bytes_; }
    Bytes take() { return std::move(bytes_); }
    std::size_t size() const { return bytes_.size(); }

private:
    Bytes bytes_;
};

// A bounds-checked view of bytes it does not own. A read that cannot be
// satisfied clears ok, returns false and leaves its output unchanged; every
// later read fails too, so a caller may read a whole record and test ok()
// once at the end.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(data != nullptr ? size : 0) {}
    explicit ByteReader(const Bytes& bytes) : ByteReader(bytes.data(), bytes.size()) {}

    bool readU8(std::uint8_t& out);
    bool readU32(std::uint32_t& out);
    bool readI32(std::int32_t& out);
    bool readF32(float& out);
    bool readU64(std::uint64_t& out);
    // A 32-bit length n, then n bytes; fails when n exceeds maxLength.
    bool readString(std::string& out, std::uint32_t maxLength);
    bool skipBytes(std::uint64_t n);

    bool ok() const { return ok_; }
    std::uint64_t position() const { return position_; }
    std::uint64_t remaining() const { return size_ - position_; }
    // The unread bytes (only meaningful while ok).
    const std::uint8_t* current() const { return data_ + position_; }

private:
    // Takes n bytes if they are there; the comparison is against the
    // remaining count, so no length can overflow a position.
    bool take(std::uint64_t n, const std::uint8_t*& bytes);

    const std::uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    bool ok_ = true;
};

}  // namespace CorvaneEQ
