#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// A feature parameter as a feature declares it, and the list a feature's
// declaration function fills.
namespace CorvaneEQ {

enum class ParamKind : std::int32_t { Plain = 0, Toggle = 1, List = 2, Range = 3 };

struct ParamDef {
    std::uint32_t id = 0;
    std::string title;  // UTF-8
    std::string units;  // UTF-8
    ParamKind kind = ParamKind::Plain;
    std::vector<std::string> entries;  // of a List
    double minimum = 0.0;              // plain range of a Range
    double maximum = 1.0;
    std::int32_t precision = 1;  // display precision of a Range
    double defaultNormalized = 0.0;
    // What a loaded state that does not carry the parameter gives it.
    bool hasLegacyDefault = false;
    double legacyDefault = 0.0;
    bool canAutomate = true;
    bool hidden = false;
    bool bypass = false;
    // A change makes the controller ask the host for a latency restart.
    bool latencyRelevant = false;
    bool presetSaved = true;
    // Left out of the component chunk, presets and the linkable parameters.
    bool notSaved = false;
};

// The default a loaded state without the parameter gives it.
inline double effectiveDefault(const ParamDef& def) {
    return def.hasLegacyDefault ? def.legacyDefault : def.defaultNormalized;
}

// 1 for a Toggle, entries - 1 for a List (0 without entries), else 0.
int paramStepCount(const ParamDef& def);

// The definitions in declaration order. Each add returns the definition it
// appended so the caller can set further fields; the reference stays valid
// across later adds.
class ParamList {
public:
    // Plain; the default is clamped to 0..1, NaN gives 0.
    ParamDef& add(std::uint32_t id, std::string title, double defaultNormalized);
    ParamDef& addToggle(std::uint32_t id, std::string title, bool defaultOn);
    // Default: the index clamped to the entries, over max(entries - 1, 1).
    ParamDef& addList(std::uint32_t id, std::string title, std::vector<std::string> entries, int defaultIndex);
    // Default: (plain - minimum) / (maximum - minimum), 0 for an empty
    // range, clamped to 0..1.
    ParamDef& addRange(std::uint32_t id, std::string title, std::string units, double minimum, double maximum,
                       double plainDefault, std::int32_t precision);

    std::size_t size() const { return defs_.size(); }
    bool empty() const { return defs_.empty(); }
    const ParamDef& operator[](std::size_t i) const { return defs_[i]; }
    auto begin() const { return defs_.begin(); }
    auto end() const { return defs_.end(); }

private:
    ParamDef& append(std::uint32_t id, std::string title, ParamKind kind);

    std::deque<ParamDef> defs_;  // a deque never moves what it holds
};

}  // namespace CorvaneEQ
