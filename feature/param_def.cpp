/*
 * Builds a feature's parameter definitions: each public add appends an entry with id, title and
 * kind, then sets what that kind needs and brings its default to the 0..1 scale. Fields left alone
 * keep the defaults of ParamDef, and ids are taken as given.
 */
#include "feature/param_def.h"

#include <algorithm>

#include "params/value_mapping.h"

namespace CorvaneEQ {

int paramStepCount(const ParamDef& def) {
    switch (def.kind) {
        case ParamKind::Toggle: return 1;
        // Steps are the gaps between entries: three entries give 2. The empty test keeps an empty
        // list from giving -1.
        case ParamKind::List: return def.entries.empty() ? 0 : static_cast<int>(def.entries.size()) - 1;
        default: return 0;
    }
}

ParamDef& ParamList::append(std::uint32_t id, std::string title, ParamKind kind) {
    ParamDef& def = defs_.emplace_back();
    def.id = id;
    def.title = std::move(title);
    def.kind = kind;
    return def;
}

ParamDef& ParamList::add(std::uint32_t id, std::string title, double defaultNormalized) {
    ParamDef& def = append(id, std::move(title), ParamKind::Plain);
    def.defaultNormalized = mapping::clampUnit(defaultNormalized);
    return def;
}

ParamDef& ParamList::addToggle(std::uint32_t id, std::string title, bool defaultOn) {
    ParamDef& def = append(id, std::move(title), ParamKind::Toggle);
    def.defaultNormalized = defaultOn ? 1.0 : 0.0;
    return def;
}

ParamDef& ParamList::addList(std::uint32_t id, std::string title, std::vector<std::string> entries, int defaultIndex) {
    ParamDef& def = append(id, std::move(title), ParamKind::List);
    // Counted before entries is moved away. The floor of 1 avoids a division by zero; four entries
    // with index 2 give 2 / 3.
    const int steps = std::max(static_cast<int>(entries.size()) - 1, 1);
    def.entries = std::move(entries);
    def.defaultNormalized = static_cast<double>(std::clamp(defaultIndex, 0, steps)) / steps;
    return def;
}

ParamDef& ParamList::addRange(std::uint32_t id, std::string title, std::string units, double minimum, double maximum,
                              double plainDefault, std::int32_t precision) {
    ParamDef& def = append(id, std::move(title), ParamKind::Range);
    def.units = std::move(units);
    def.minimum = minimum;
    def.maximum = maximum;
    def.precision = precision;
    const double span = maximum - minimum;
    // For -30 to 30, a plain 15 gives 45 / 60 = 0.75, and 40 gives 70 / 60, clamped to 1.
    def.defaultNormalized = mapping::clampUnit(span == 0.0 ? 0.0 : (plainDefault - minimum) / span);
    return def;
}

}  // namespace CorvaneEQ
