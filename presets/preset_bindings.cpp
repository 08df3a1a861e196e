/*
 * Carries out the page's preset operations on the library folder. Operations on a named preset
 * turn the name into a path through presetPathFor, where an empty path means there is nothing to
 * work on, and then read, write or remove that one file. The two listings walk the whole library
 * instead. Each operation catches every exception and answers with its own failure value, so none
 * reaches the page bridge.
 */
#include "presets/preset_bindings.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "params/value_mapping.h"
#include "plugin/controller.h"
#include "presets/preset_file.h"
#include "presets/preset_folder.h"
#include "presets/preset_meta.h"
#include "presets/preset_meta_index.h"

namespace CorvaneEQ {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Links are not followed: a dangling link is an entry too, and removing
// one removes the link.
bool entryExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Where the preset `name` lives: empty for a name that is not valid or
// when there is no presets folder; `folder` is the folder then.
fs::path presetPathFor(CorvaneEQController& controller, const std::string& name, fs::path& folder) {
    // Checked before the folder is asked for, so a bad name is never joined into a path and does
    // not cause the library to be set up.
    if (!isValidPresetName(name)) return {};
    folder = presetsDirectory(controller);
    if (folder.empty()) return {};
    return presetFilePath(folder, name);
}

}  // namespace

std::vector<PresetCategory> PresetBindings::listPresets() {
    try {
        return listPresetLibrary(presetsDirectory(controller_));
    } catch (...) {
        return {};
    }
}

bool PresetBindings::loadPreset(const std::string& name) {
    try {
        fs::path folder;
        const fs::path path = presetPathFor(controller_, name, folder);
        if (path.empty()) return false;
        if (!entryExists(path)) return false;
        controller_.applyPresetFile(path.native());
        return true;
    } catch (...) {
        return false;
    }
}

bool PresetBindings::savePreset(const std::string& name) {
    try {
        fs::path folder;
        const fs::path path = presetPathFor(controller_, name, folder);
        if (path.empty()) return false;
        std::error_code ignored;  // a missing folder shows as a failed write
        // The parent is the category's folder for a name with a category, which may not exist yet.
        fs::create_directories(path.parent_path(), ignored);
        if (!writePresetFile(controller_, path.native())) return false;
        // Only after the write succeeded, so a failed save does not mark the project as changed.
        controller_.setDirty(true);
        return true;
    } catch (...) {
        return false;
    }
}

bool PresetBindings::deletePreset(const std::string& name) {
    try {
        fs::path folder;
        const fs::path path = presetPathFor(controller_, name, folder);
        if (path.empty()) return false;
        if (!entryExists(path)) return false;
        std::error_code error;
        // remove answers false without an error when the entry vanished after the check above, so
        // both results count as failure.
        if (!fs::remove(path, error) || error) return false;
        // Comes after the removal, so a file that could not be deleted keeps its tags and
        // favourite mark.
        removePresetMetaEntry(folder, name);
        return true;
    } catch (...) {
        return false;
    }
}

json PresetBindings::presetValues(const std::string& name) {
    json values = json::object();
    try {
        fs::path folder;
        const fs::path path = presetPathFor(controller_, name, folder);
        if (path.empty()) return values;
        for (const PresetValue& pair : readPresetFile(path.native())) {
            // NaN and infinity have no JSON number form, so they are dropped before clamping; ids
            // unknown to the controller are dropped too.
            if (!std::isfinite(pair.value) || controller_.getParameterObject(pair.id) == nullptr) continue;
            values[std::to_string(pair.id)] = mapping::clampUnit(pair.value);
        }
        return values;
    } catch (...) {
        // A fresh object, so values gathered before the failure are not handed out as if they were
        // the whole preset.
        return json::object();
    }
}

// Gathers the preset names as sorted, unique keys first, then looks up each key's metadata in one
// index and builds the answer in that order.
json PresetBindings::listPresetMeta() {
    json answer = json::object();
    try {
        const fs::path folder = presetsDirectory(controller_);
        if (folder.empty()) return answer;
        std::vector<PresetCategory> categories = listPresetLibrary(folder);
        std::size_t count = 0;
        for (const PresetCategory& category : categories) count += category.presets.size();
        std::vector<std::string> keys;
        keys.reserve(count);
        // Presets under "Custom" keep their bare name, others become "category/name". The names
        // are moved out, so categories must not be used after this loop.
        for (PresetCategory& category : categories)
            for (std::string& preset : category.presets)
                keys.push_back(category.category == "Custom" ? std::move(preset) : category.category + "/" + preset);
        // Categories come in name order, keys sort with the "/": "A B/x"
        // before "A/x". A folder named Custom lists under the root's bare
        // names, so a name can come twice.
        if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
        // unique only drops neighbours that are equal, so it depends on the sort above.
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        PresetMetaIndex index(folder);
        // In key order every member goes in at the end.
        json::object_t& members = answer.get_ref<json::object_t&>();
        for (std::string& key : keys) {
            PresetMetaInfo info = index.metaFor(key);
            // Made an array explicitly, so a preset without tags answers [] and not null.
            json tags(json::value_t::array);
            json::array_t& texts = tags.get_ref<json::array_t&>();
            texts.reserve(info.tags.size());
            for (std::string& tag : info.tags) texts.emplace_back(std::move(tag));
            json entry(json::value_t::object);
            json::object_t& fields = entry.get_ref<json::object_t&>();
            // The fields go in alphabetically so that the end hint fits; one added out of order
            // would still land correctly, only with a slower insert.
            fields.emplace_hint(fields.end(), "factory", info.factory);
            fields.emplace_hint(fields.end(), "favorite", info.favorite);
            fields.emplace_hint(fields.end(), "tags", std::move(tags));
            // The key is moved only here, after metaFor has used it.
            members.emplace_hint(members.end(), std::move(key), std::move(entry));
        }
        return answer;
    } catch (...) {
        return json::object();
    }
}

}  // namespace CorvaneEQ
