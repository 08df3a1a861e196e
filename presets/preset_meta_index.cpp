#include "presets/preset_meta_index.h"

#include <algorithm>
#include <span>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/small_file.h"
#include "presets/factory_presets.h"
#include "presets/preset_tags.h"

namespace CorvaneEQ {

namespace fs = std::filesystem;
using nlohmann::json;

// Follows the document as the parser streams it, by nesting level: 1 is
// the document's object, 2 the "presets" object (or another member's
// value), 3 an entry, 4 an entry's "tags". Whatever the document parser
// would make of repeated names, this keeps too: the last "presets", the
// last entry of a name, the last "favorite" and "tags" of an entry.
class PresetMetaIndex::Reader {
public:
    using string_t = json::string_t;

    Reader(std::string& text, std::vector<Entry>& entries, std::vector<std::pair<std::size_t, std::size_t>>& tags)
        : text_(text), entries_(entries), tags_(tags) {}

    // Whether the last "presets" member was an object.
    bool isMetadata() const { return presetsFound_; }

    bool null() { return value(); }
    bool boolean(bool flag) {
        if (depth_ == 3 && inEntry_ && member_ == Member::Favorite)
            entries_.back().favorite = flag ? 1 : 0;
        else
            return value();
        return true;
    }
    bool number_integer(json::number_integer_t) { return value(); }
    bool number_unsigned(json::number_unsigned_t) { return value(); }
    bool number_float(json::number_float_t, const string_t&) { return value(); }
    bool binary(json::binary_t&) { return value(); }
    bool string(string_t& text) {
        if (depth_ == 4 && inTags_) {
            tags_.emplace_back(text_.size(), text.size());
            text_ += text;
            entries_.back().tagsEnd = tags_.size();
            return true;
        }
        return value();
    }

    bool start_object(std::size_t) {
        if (!enter()) return false;
        if (depth_ == 2 && presetsMember_) {
            text_.clear();
            entries_.clear();
            tags_.clear();
            presetsFound_ = inPresets_ = true;
        } else if (depth_ == 3 && inPresets_) {
            inEntry_ = true;
        } else if (depth_ == 4 && inEntry_) {
            replaceMember();
        }
        return true;
    }
    bool start_array(std::size_t) {
        if (depth_ == 0) return false;  // no object: no metadata
        if (!enter()) return false;
        if (depth_ == 2 && presetsMember_) {
            presetsFound_ = false;
        } else if (depth_ == 4 && inEntry_) {
            replaceMember();
            if (member_ == Member::Tags) inTags_ = entries_.back().hasTags = true;
        }
        return true;
    }
    bool end_object() { return leave(); }
    bool end_array() { return leave(); }

    bool key(string_t& name) {
        if (depth_ == 1) {
            presetsMember_ = name == "presets";
        } else if (depth_ == 2 && inPresets_) {
            Entry& entry = entries_.emplace_back();
            entry.nameBegin = text_.size();
            entry.nameSize = name.size();
            entry.tagsBegin = entry.tagsEnd = tags_.size();
            text_ += name;
        } else if (depth_ == 3 && inEntry_) {
            member_ = name == "favorite" ? Member::Favorite : (name == "tags" ? Member::Tags : Member::Other);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Member { Other, Favorite, Tags };

    // A value that is no object, no array and no tag text.
    bool value() {
        if (depth_ == 0) return false;  // no object: no metadata
        if (depth_ == 1 && presetsMember_)
            presetsFound_ = false;
        else if (depth_ == 3 && inEntry_)
            replaceMember();
        return true;
    }

    // A later "favorite" or "tags" of an entry replaces the earlier one,
    // whatever it holds; the entry's texts are the last ones in tags_.
    void replaceMember() {
        Entry& entry = entries_.back();
        if (member_ == Member::Favorite) {
            entry.favorite = -1;
        } else if (member_ == Member::Tags) {
            entry.hasTags = false;
            tags_.resize(entry.tagsBegin);
            entry.tagsEnd = entry.tagsBegin;
        }
    }

    bool enter() { return ++depth_ <= kPresetMetaMaxDepth; }
    bool leave() {
        if (depth_ == 2)
            inPresets_ = false;
        else if (depth_ == 3)
            inEntry_ = false;
        else if (depth_ == 4)
            inTags_ = false;
        --depth_;
        return true;
    }

    std::string& text_;
    std::vector<Entry>& entries_;
    std::vector<std::pair<std::size_t, std::size_t>>& tags_;
    int depth_ = 0;
    bool presetsMember_ = false;  // the document's member being read is "presets"
    bool presetsFound_ = false;
    bool inPresets_ = false;
    bool inEntry_ = false;
    bool inTags_ = false;
    Member member_ = Member::Other;  // the entry's member being read
};

PresetMetaIndex::PresetMetaIndex(const fs::path& presetsFolder) {
    std::string bytes;
    if (!platform::readSmallFile(presetMetaPath(presetsFolder).native(), bytes)) return;
    std::vector<std::pair<std::size_t, std::size_t>> tags;
    Reader reader(text_, entries_, tags);
    if (!json::sax_parse(bytes, &reader) || !reader.isMetadata()) {
        text_.clear();
        entries_.clear();
        return;
    }
    tags_.reserve(tags.size());
    for (const auto& [begin, size] : tags) tags_.push_back(std::string_view(text_).substr(begin, size));

    const auto nameOf = [this](const Entry& entry) {
        return std::string_view(text_).substr(entry.nameBegin, entry.nameSize);
    };
    const auto before = [&](const Entry& a, const Entry& b) { return nameOf(a) < nameOf(b); };
    // The file is written in name order; only a file written by hand needs
    // sorting, and of repeated names the last one counts.
    if (std::adjacent_find(entries_.begin(), entries_.end(),
                           [&](const Entry& a, const Entry& b) { return !before(a, b); }) == entries_.end())
        return;
    std::stable_sort(entries_.begin(), entries_.end(), before);
    std::vector<Entry> unique;
    unique.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (i + 1 == entries_.size() || before(entries_[i], entries_[i + 1])) unique.push_back(entries_[i]);
    entries_ = std::move(unique);
}

const PresetMetaIndex::Entry* PresetMetaIndex::find(std::string_view name) {
    const auto nameOf = [this](const Entry& entry) {
        return std::string_view(text_).substr(entry.nameBegin, entry.nameSize);
    };
    auto it = entries_.begin() + static_cast<std::ptrdiff_t>(std::min(next_, entries_.size()));
    if (it == entries_.end() || nameOf(*it) != name)
        it = std::lower_bound(entries_.begin(), entries_.end(), name,
                              [&](const Entry& entry, std::string_view wanted) { return nameOf(entry) < wanted; });
    if (it == entries_.end() || nameOf(*it) != name) return nullptr;
    next_ = static_cast<std::size_t>(it - entries_.begin()) + 1;
    return &*it;
}

PresetMetaInfo PresetMetaIndex::metaFor(const std::string& name) {
    PresetMetaInfo info;
    const auto& factory = factoryTagMap();
    if (const auto tags = factory.find(name); tags != factory.end()) {
        info.factory = true;
        info.tags = tags->second;
    }
    const Entry* entry = find(name);
    if (entry == nullptr) return info;
    if (entry->favorite >= 0) info.favorite = entry->favorite == 1;
    if (entry->hasTags)
        info.tags = normalizeTags(
            std::span<const std::string_view>(tags_).subspan(entry->tagsBegin, entry->tagsEnd - entry->tagsBegin));
    return info;
}

}  // namespace CorvaneEQ
