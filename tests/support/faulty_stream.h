#pragma once

// A state stream over memory whose reads and writes can be made to fail,
// for the failure paths of getState and setState.
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "pluginterfaces/base/ibstream.h"

namespace CorvaneEQ::test {

class FaultyStream : public Steinberg::IBStream {
public:
    FaultyStream() = default;
    explicit FaultyStream(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {}

    std::vector<std::uint8_t> data;
    std::size_t position = 0;
    // Read calls (counted from 0) that pass over their bytes but answer
    // failure, as a damaged medium does.
    std::set<int> failingReads;
    // Bytes that writes accept in all; a write beyond it falls short.
    std::size_t writeCapacity = SIZE_MAX;
    // What every write answers, whatever it stored.
    Steinberg::tresult writeResult = Steinberg::kResultOk;
    int reads = 0;

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override {
        if (numBytesRead != nullptr) *numBytesRead = 0;
        if (numBytes < 0) return Steinberg::kInvalidArgument;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(numBytes), data.size() - position);
        if (failingReads.count(reads++) != 0) {
            position += n;
            return Steinberg::kResultFalse;
        }
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(position), n, static_cast<std::uint8_t*>(buffer));
        position += n;
        if (numBytesRead != nullptr) *numBytesRead = static_cast<Steinberg::int32>(n);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override {
        if (numBytesWritten != nullptr) *numBytesWritten = 0;
        if (numBytes < 0) return Steinberg::kInvalidArgument;
        const std::size_t room = writeCapacity > data.size() ? writeCapacity - data.size() : 0;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(numBytes), room);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        data.insert(data.end(), bytes, bytes + n);
        position = data.size();
        if (numBytesWritten != nullptr) *numBytesWritten = static_cast<Steinberg::int32>(n);
        return writeResult;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64, Steinberg::int32, Steinberg::int64*) override {
        return Steinberg::kNotImplemented;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override {
        if (pos != nullptr) *pos = static_cast<Steinberg::int64>(position);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

}  // namespace CorvaneEQ::test
