#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "presets/preset_meta.h"

// The metadata file's entries for answering about many presets at once (the
// page's listing of the whole library): one read and one streaming parse,
// keeping only the names, favourites and tag texts, where the document would
// cost a node per value and be thrown away at once. Answers as presetMetaFor
// does on loadPresetMeta's document. UI thread; not shared.
namespace CorvaneEQ {

class PresetMetaIndex {
public:
    // No entries in the cases where loadPresetMeta gives the default
    // document: a missing or unreadable file, one that does not parse,
    // nests deeper than kPresetMetaMaxDepth or is no metadata.
    explicit PresetMetaIndex(const std::filesystem::path& presetsFolder);

    // The views point into the index's own text.
    PresetMetaIndex(const PresetMetaIndex&) = delete;
    PresetMetaIndex& operator=(const PresetMetaIndex&) = delete;

    // Names asked in byte order (as the library lists them) are found
    // without a search.
    PresetMetaInfo metaFor(const std::string& name);

private:
    struct Entry {
        std::size_t nameBegin = 0;  // in text_
        std::size_t nameSize = 0;
        signed char favorite = -1;  // -1: no boolean "favorite"
        bool hasTags = false;       // an array "tags", even an empty one
        std::size_t tagsBegin = 0;  // its texts in tags_
        std::size_t tagsEnd = 0;
    };
    class Reader;

    const Entry* find(std::string_view name);

    std::string text_;                    // names and tag texts, end to end
    std::vector<Entry> entries_;          // by name, one per name (the last in the file)
    std::vector<std::string_view> tags_;  // into text_
    std::size_t next_ = 0;                // where the next name in order would be
};

}  // namespace CorvaneEQ
