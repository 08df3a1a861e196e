#pragma once

#include <cstdint>
#include <span>
#include <string>

// The names of the common speaker layouts, for the page.
namespace CorvaneEQ {

struct LayoutName {
    std::uint64_t arrangement;  // VST3 speaker-arrangement bits
    int speakers;
    const char* name;
};

class LayoutNameTable {
public:
    // 40 rows; some names stand for two arrangements (the same format with
    // its heights or wide speakers placed differently).
    static std::span<const LayoutName> rows();
    // The first row naming the arrangement; else its number of speakers
    // followed by " ch".
    static std::string nameOf(std::uint64_t arrangement);
};

}  // namespace CorvaneEQ
