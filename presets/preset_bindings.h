#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "presets/preset_library.h"
#include "webview/bindings.h"

// The preset library as the editor page reaches it: list, load, save,
// delete and read the values of presets, and list their metadata; with the
// page functions over them and over the few controller services the page
// keeps (its A/B slot and history texts, the version, opening links). One
// per controller, which owns it and outlives it. Every library operation
// starts from presetsDirectory (so the first one sets the library up),
// looks at the disk afresh and throws nothing: failures answer false, an
// empty list or an empty object. Host's UI thread, inside page calls.
namespace CorvaneEQ {

class CorvaneEQController;

class PresetBindings final : public webhost::Bindings {
public:
    explicit PresetBindings(CorvaneEQController& controller) : controller_(controller) {}

    // The sixteen page functions, in their fixed order. Each checks the
    // JSON types of its arguments itself and answers false or {} when they
    // do not fit: the bridge's typed reads would take 1.0 or true for an
    // integer and reject the call for a wrong type.
    void Bind(webhost::Webview* webview) override;

    // Converts to the page's array of {"category", "presets"} as it is.
    std::vector<PresetCategory> listPresets();
    // True when an entry of that name exists, even one that is no readable
    // preset (then nothing is applied).
    bool loadPreset(const std::string& name);
    // Writes the controller's values (replacing the file whole) and marks
    // the host's project as changed.
    bool savePreset(const std::string& name);
    // Removes the file (or an empty folder of that name) and its metadata.
    bool deletePreset(const std::string& name);
    // {"id": value} of the file's finite values for parameters the
    // controller has, clamped to 0..1, the later of a repeated id winning.
    nlohmann::json presetValues(const std::string& name);
    // {"name": {"factory", "favorite", "tags"}} of every listed preset, the
    // bare name for a root preset.
    nlohmann::json listPresetMeta();

private:
    // The metadata steps of a name, which need no preset file: false for a
    // name that is not valid or when there is no library.
    bool setFavorite(const std::string& name, bool favorite);
    // `tags`: a text of comma-separated tags, an array whose texts are the
    // tags, or anything else for none.
    bool setTags(const std::string& name, const nlohmann::json& tags);

    CorvaneEQController& controller_;
};

}  // namespace CorvaneEQ
