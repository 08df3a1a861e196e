/*
 * Converts between WAVE files and deinterleaved float audio. Reading loads the whole file, walks
 * its chunks to find the format and the sample data, and decodes only after both have been
 * checked. Writing builds the complete file in memory and stores it in one go, always as 32-bit
 * float. The little-endian helpers work byte by byte, so neither direction depends on the
 * machine's byte order.
 */
#include "host/wav_file.h"

#include <cstdint>
#include <cstring>
#include <fstream>

namespace CorvaneEQ::host {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// Returns false so that callers can report and leave in one statement; a null `error` drops the
// text.
bool fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

// `p` must point at bits / 8 readable bytes. readWav admits only the supported combinations, so
// float that is not 32 bit is 64 bit here, and the default case below is 32-bit PCM.
float decodeSample(const unsigned char* p, std::uint16_t format, std::uint16_t bits) {
    if (format == kFormatFloat) {
        if (bits == 32) {
            float f;
            const std::uint32_t u = le32(p);
            std::memcpy(&f, &u, 4);
            return f;
        }
        const std::uint64_t u = static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
        double d;
        std::memcpy(&d, &u, 8);
        return static_cast<float>(d);
    }
    switch (bits) {
        // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
        case 16: return static_cast<float>(static_cast<std::int16_t>(le16(p))) / 32768.0f;
        case 24: {
            std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
            // Extends the sign of a 24-bit value: 0xFFFFFF is 16777215, and subtracting 16777216
            // gives -1.
            if (v & 0x800000) v -= 0x1000000;
            return static_cast<float>(v) / 8388608.0f;
        }
        default: return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(le32(p))) / 2147483648.0);
    }
}

}  // namespace

// `audio` is changed only once the header has been accepted, so a failed read leaves the caller's
// data alone.
bool readWav(const std::string& path, AudioData& audio, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, "cannot open " + path);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return fail(error, path + " is not a WAVE file");

    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    const unsigned char* samples = nullptr;
    std::size_t sampleBytes = 0;
    // `pos` never passes the end of the file, so the unsigned subtraction cannot wrap: the size
    // check above covers the start and the break below covers each step.
    for (std::size_t pos = 12; bytes.size() - pos >= 8;) {
        const std::uint32_t size = le32(data + pos + 4);
        const unsigned char* body = data + pos + 8;
        const std::size_t available = bytes.size() - pos - 8;
        // A chunk may claim more bytes than the file holds. Clamping keeps reads inside the buffer
        // and lets a cut-off file yield the samples it has.
        const std::size_t length = size < available ? size : available;
        if (std::memcmp(data + pos, "fmt ", 4) == 0 && length >= 16) {
            format = le16(body);
            channels = le16(body + 2);
            rate = le32(body + 4);
            bits = le16(body + 14);
            // Extensible headers carry the real format tag in the first two bytes of the subformat
            // at offset 24, hence the 26 bytes. A shorter header keeps the extensible tag and is
            // rejected below.
            if (format == kFormatExtensible && length >= 26) format = le16(body + 24);
        } else if (std::memcmp(data + pos, "data", 4) == 0) {
            samples = body;
            sampleBytes = length;
        }
        // Chunks are padded to even sizes.
        const std::size_t advance = 8 + static_cast<std::size_t>(size) + (size & 1u);
        // Compared with the remainder before `pos` moves, so an oversized chunk ends the walk. A
        // size of 5 advances by 8 + 5 + 1 = 14.
        if (advance > bytes.size() - pos) break;
        pos += advance;
    }
    const bool supported = (format == kFormatPcm && (bits == 16 || bits == 24 || bits == 32)) ||
                           (format == kFormatFloat && (bits == 32 || bits == 64));
    if (!supported || channels == 0 || rate == 0 || samples == nullptr)
        return fail(error, path + ": unsupported or damaged WAVE format");

    const std::size_t frameBytes = static_cast<std::size_t>(channels) * (bits / 8);
    // An incomplete last frame is dropped: 24-bit stereo has 6 bytes per frame, so 100 data bytes
    // give 16 frames.
    const std::size_t frames = sampleBytes / frameBytes;
    audio.sampleRate = rate;
    audio.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t f = 0; f < frames; ++f)
        for (std::uint16_t c = 0; c < channels; ++c)
            audio.channels[c][f] = decodeSample(samples + f * frameBytes + c * (bits / 8), format, bits);
    return true;
}

bool writeWav(const std::string& path, const AudioData& audio, std::string* error) {
    const auto channels = static_cast<std::uint16_t>(audio.channels.size());
    // Checked before the file is opened, as opening would empty an existing one.
    if (channels == 0) return fail(error, "no channels to write");
    const std::size_t frames = audio.frames();
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * channels * 4);

    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36.
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, kFormatFloat);
    put16(out, channels);
    put32(out, static_cast<std::uint32_t>(audio.sampleRate));
    // Bytes per second, from the rate cut to a whole number: 48000 Hz stereo gives 384000.
    put32(out, static_cast<std::uint32_t>(audio.sampleRate) * channels * 4);
    put16(out, static_cast<std::uint16_t>(channels * 4));
    put16(out, 32);
    out += "data";
    put32(out, dataBytes);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::uint16_t c = 0; c < channels; ++c) {
            std::uint32_t u;
            // The first channel sets the frame count; shorter channels are filled with silence and
            // longer ones are cut.
            const float sample = f < audio.channels[c].size() ? audio.channels[c][f] : 0.0f;
            std::memcpy(&u, &sample, 4);
            put32(out, u);
        }
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return fail(error, "cannot write " + path);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file) return fail(error, "write failed: " + path);
    return true;
}

}  // namespace CorvaneEQ::host
