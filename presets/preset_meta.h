#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Favourites and tags of the presets: one JSON document beside them,
// {"format": "corvaneeq-preset-meta", "presets": {name: {"favorite": bool,
// "tags": [...]}}, "version": 1}, read afresh and written whole for every
// change (other instances and processes share it). Members a document holds
// beyond these stay and are written back. UI thread, inside page calls.
namespace CorvaneEQ {

struct PresetMetaInfo {
    bool favorite = false;
    std::vector<std::string> tags;
    bool factory = false;  // one of the factory presets' names; never stored
};

inline constexpr std::string_view kPresetMetaFileName = ".corvaneeq-preset-meta.json";
// JSON nested deeper than this is not metadata: the JSON writer recurses
// once per level, so writing such a document back could overflow the stack.
inline constexpr int kPresetMetaMaxDepth = 64;

std::filesystem::path presetMetaPath(const std::filesystem::path& presetsFolder);
nlohmann::json defaultPresetMeta();

// The document, or the default one when the file is missing or unreadable,
// does not parse, nests deeper than kPresetMetaMaxDepth, or is no object
// with a "presets" object.
nlohmann::json loadPresetMeta(const std::filesystem::path& presetsFolder);

// Replaces the file whole with the document indented by two blanks (the
// presets folder created first); false, the old file untouched, when that
// failed.
bool savePresetMeta(const std::filesystem::path& presetsFolder, const nlohmann::json& document);

// A factory preset's name brings its default tags; an entry's boolean
// "favorite" and array "tags" (its texts, normalised) override.
PresetMetaInfo presetMetaFor(const nlohmann::json& document, const std::string& name);

// Every name's metadata, from one read of the file.
std::map<std::string, PresetMetaInfo> presetMetaMap(const std::filesystem::path& presetsFolder,
                                                    const std::vector<std::string>& names);

// The entry of `name` replaced whole by {"favorite", "tags"}.
void setPresetMetaEntry(nlohmann::json& document, const std::string& name, const PresetMetaInfo& info);

// Read-modify-write steps. A file that exists but cannot be read (a failed
// read, over the size cap, not a regular file) makes them answer false and
// write nothing, so a passing fault cannot wipe every favourite; a missing
// file starts from the default document, as does one that reads but is no
// metadata.
bool removePresetMetaEntry(const std::filesystem::path& presetsFolder, const std::string& name);
bool setPresetFavoriteMeta(const std::filesystem::path& presetsFolder, const std::string& name, bool favorite);
bool setPresetTagsMeta(const std::filesystem::path& presetsFolder, const std::string& name,
                       const std::vector<std::string>& tags);

}  // namespace CorvaneEQ
