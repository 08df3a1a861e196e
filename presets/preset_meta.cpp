/*
 * Reads, queries and rewrites the JSON document that holds favourites and tags. Plain loading
 * falls back to the default document whatever went wrong, while the update functions go through
 * loadForUpdate, which stops on an unreadable file. An update then changes one entry in memory and
 * saves the document whole, so members it does not know survive.
 */
#include "presets/preset_meta.h"

#include <system_error>

#include "platform/atomic_file.h"
#include "platform/small_file.h"
#include "presets/factory_presets.h"
#include "presets/preset_meta_index.h"
#include "presets/preset_tags.h"

namespace CorvaneEQ {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Whether arrays and objects nest deeper than `limit` anywhere. Brackets
// inside strings do not count; text that is no JSON is left to the parser.
bool nestsDeeperThan(std::string_view text, int limit) {
    // Depth counts the brackets open at this point: {"a":[1]} reaches 2, so it passes a limit of 2
    // and exceeds a limit of 1 at the "[".
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Steps over the escaped character, so that \" does not end the string and expose
            // brackets in its text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            // Stray closers can take this below zero; such text is no JSON and the parser refuses
            // it.
            --depth;
        }
    }
    return false;
}

bool isMetadata(const json& document) {
    if (!document.is_object()) return false;
    const auto presets = document.find("presets");
    return presets != document.end() && presets->is_object();
}

json parseMetadata(const std::string& bytes) {
    // Checked on the raw text, so a document that is too deep is never built.
    if (nestsDeeperThan(bytes, kPresetMetaMaxDepth)) return defaultPresetMeta();
    // The flags turn off exceptions and comments. A failed parse gives a discarded value, which is
    // no object, so isMetadata sends it to the default.
    json document = json::parse(bytes, nullptr, false, false);
    return isMetadata(document) ? document : defaultPresetMeta();
}

// Missing and Unreadable are kept apart for the update functions: the first may be replaced by a
// new file, the second must not be.
enum class MetaRead { Read, Missing, Unreadable };

MetaRead readMetadataFile(const fs::path& presetsFolder, std::string& bytes) {
    const std::string path = presetMetaPath(presetsFolder).native();
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // Only a definite not_found counts as missing. Any other trouble with the status, such as a
    // denied permission, goes on to the read, whose result decides.
    if (status.type() == fs::file_type::not_found) return MetaRead::Missing;
    return platform::readSmallFile(path, bytes) ? MetaRead::Read : MetaRead::Unreadable;
}

// The document to change, or false when the file is there but cannot be
// read: writing the default back would wipe what it holds.
bool loadForUpdate(const fs::path& presetsFolder, json& document) {
    std::string bytes;
    switch (readMetadataFile(presetsFolder, bytes)) {
        case MetaRead::Read: document = parseMetadata(bytes); return true;
        case MetaRead::Missing: document = defaultPresetMeta(); return true;
        case MetaRead::Unreadable: break;
    }
    return false;
}

}  // namespace

fs::path presetMetaPath(const fs::path& presetsFolder) {
    return presetsFolder.native() + "/" + std::string(kPresetMetaFileName);
}

json defaultPresetMeta() {
    // "presets" has to be an explicit empty object, since isMetadata accepts nothing else there.
    return json{{"format", "corvaneeq-preset-meta"}, {"presets", json::object()}, {"version", 1}};
}

json loadPresetMeta(const fs::path& presetsFolder) {
    std::string bytes;
    if (readMetadataFile(presetsFolder, bytes) != MetaRead::Read) return defaultPresetMeta();
    return parseMetadata(bytes);
}

bool savePresetMeta(const fs::path& presetsFolder, const json& document) {
    std::error_code error;
    // The error is not looked at: if the folder is still absent, the write below reports the
    // failure.
    fs::create_directories(presetsFolder, error);
    std::string text;
    try {
        // The text is complete before the file is touched, so a dump that throws leaves the old
        // file as it was.
        text = document.dump(2);
    } catch (const json::exception&) {
        return false;  // text that is not UTF-8
    }
    return platform::writeFileAtomically(presetMetaPath(presetsFolder).native(), text);
}

PresetMetaInfo presetMetaFor(const json& document, const std::string& name) {
    PresetMetaInfo info;
    const auto& factory = factoryTagMap();
    if (const auto tags = factory.find(name); tags != factory.end()) {
        info.factory = true;
        info.tags = tags->second;
    }
    // Looked up with find because [] on a const document is undefined for an absent key.
    const auto presets = document.find("presets");
    if (presets == document.end() || !presets->is_object()) return info;
    const auto entry = presets->find(name);
    if (entry == presets->end() || !entry->is_object()) return info;
    if (const auto favorite = entry->find("favorite"); favorite != entry->end() && favorite->is_boolean())
        info.favorite = favorite->get<bool>();
    // An array replaces the factory tags even when it is empty. Elements that are not texts are
    // dropped: ["Bass", 3] passes on just "Bass".
    if (const auto tags = entry->find("tags"); tags != entry->end() && tags->is_array()) {
        std::vector<std::string> texts;
        for (const json& tag : *tags)
            if (tag.is_string()) texts.push_back(tag.get<std::string>());
        info.tags = normalizeTags(texts);
    }
    return info;
}

std::map<std::string, PresetMetaInfo> presetMetaMap(const fs::path& presetsFolder,
                                                    const std::vector<std::string>& names) {
    PresetMetaIndex index(presetsFolder);
    std::map<std::string, PresetMetaInfo> map;
    // The library lists names nearly in order: a hint at the end makes most
    // inserts constant time.
    for (const std::string& name : names) map.emplace_hint(map.end(), name, index.metaFor(name));
    return map;
}

void setPresetMetaEntry(json& document, const std::string& name, const PresetMetaInfo& info) {
    // Needs "presets" to be an object or absent, as [] with a name throws on other types; the
    // documents from loadForUpdate meet this. info.factory is left out because it is derived from
    // the name.
    document["presets"][name] = json{{"favorite", info.favorite}, {"tags", info.tags}};
}

bool removePresetMetaEntry(const fs::path& presetsFolder, const std::string& name) {
    json document;
    if (!loadForUpdate(presetsFolder, document)) return false;
    json& presets = document["presets"];
    // Nothing to remove counts as success and writes nothing, so a missing file is not created
    // here.
    if (presets.find(name) == presets.end()) return true;
    presets.erase(name);
    return savePresetMeta(presetsFolder, document);
}

bool setPresetFavoriteMeta(const fs::path& presetsFolder, const std::string& name, bool favorite) {
    json document;
    if (!loadForUpdate(presetsFolder, document)) return false;
    // Starts from the effective metadata, so the tags are kept. For a factory preset without an
    // entry this stores its default tags too, and from then on the entry's copy overrides the
    // factory map.
    PresetMetaInfo info = presetMetaFor(document, name);
    info.favorite = favorite;
    setPresetMetaEntry(document, name, info);
    return savePresetMeta(presetsFolder, document);
}

bool setPresetTagsMeta(const fs::path& presetsFolder, const std::string& name, const std::vector<std::string>& tags) {
    json document;
    if (!loadForUpdate(presetsFolder, document)) return false;
    PresetMetaInfo info = presetMetaFor(document, name);
    // Only the tags change; the favourite read above goes back into the entry, which is replaced
    // whole.
    info.tags = normalizeTags(tags);
    setPresetMetaEntry(document, name, info);
    return savePresetMeta(presetsFolder, document);
}

}  // namespace CorvaneEQ
