// The page functions of the preset bindings: the JSON edge of the library
// operations and of the page's own texts the controller keeps.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/url_opener.h"
#include "plugin/controller.h"
#include "plugin/controller_state.h"
#include "plugin/plugin_ids.h"
#include "presets/preset_bindings.h"
#include "presets/preset_folder.h"
#include "presets/preset_meta.h"
#include "presets/preset_tags.h"
#include "webview/page_arguments.h"
#include "webview/webview.h"

namespace CorvaneEQ {

using webhost::argAt;
using webhost::Json;

namespace {

// Every check below looks at the JSON type itself: argAt answers null past
// the end and for arguments that are no array, which fits nothing.
bool hasArguments(const Json& params, std::size_t count) { return params.is_array() && params.size() >= count; }

const std::string* textAt(const Json& params, std::size_t i) {
    const Json& value = argAt(params, i);
    return value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
}

// The slot as the page sends it: any JSON integer, signed or unsigned, its
// low 32 bits kept (so 4294967295 is -1). Numbers with a fraction part or
// an exponent, even 1.0, and booleans are no slot.
bool readSlot(const Json& value, std::int32_t& slot) {
    if (value.is_number_unsigned()) {
        slot = static_cast<std::int32_t>(static_cast<std::uint32_t>(value.get<std::uint64_t>()));
        return true;
    }
    if (value.is_number_integer()) {
        slot = static_cast<std::int32_t>(static_cast<std::uint32_t>(value.get<std::int64_t>()));
        return true;
    }
    return false;
}

// The controller chunk stores the text up to its first zero byte and loads
// a longer text back empty, so a slot it could not keep is refused here
// rather than confirmed to the page and lost with the project.
bool chunkKeepsSlotText(const std::string& text) {
    return text.size() < static_cast<std::size_t>(kMaxInactiveSlotTextField) && text.find('\0') == std::string::npos;
}

// Only web links, byte for byte ("HTTPS://" is refused), and only as a
// valid link writes them: blanks and control bytes are percent-encoded
// there, while here they would reach the opener's program. The link comes
// from pages the update server sends.
bool isOpenableLink(std::string_view url) {
    if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
    const bool hasControlByte = std::any_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
    return !hasControlByte && isUtf8Text(url);
}

}  // namespace

void PresetBindings::Bind(webhost::Webview* webview) {
    using PageFunction = Json (*)(PresetBindings&, const Json&);
    // In the order the page expects them bound.
    static constexpr std::pair<const char*, PageFunction> kFunctions[] = {
        {"listPresetsByCategory", [](PresetBindings& self, const Json&) { return Json(self.listPresets()); }},
        {"loadPresetByName",
         [](PresetBindings& self, const Json& params) {
             const std::string* name = textAt(params, 0);
             return Json(name != nullptr && self.loadPreset(*name));
         }},
        {"savePresetByName",
         [](PresetBindings& self, const Json& params) {
             const std::string* name = textAt(params, 0);
             return Json(name != nullptr && self.savePreset(*name));
         }},
        {"deletePresetByName",
         [](PresetBindings& self, const Json& params) {
             const std::string* name = textAt(params, 0);
             return Json(name != nullptr && self.deletePreset(*name));
         }},
        {"getPresetValues",
         [](PresetBindings& self, const Json& params) {
             const std::string* name = textAt(params, 0);
             return name != nullptr ? self.presetValues(*name) : Json::object();
         }},
        {"getPluginVersion", [](PresetBindings&, const Json&) { return Json(kPluginVersion); }},
        {"openExternalUrl",
         [](PresetBindings&, const Json& params) {
             const std::string* url = textAt(params, 0);
             return Json(url != nullptr && isOpenableLink(*url) && platform::urlOpener().openUrl(*url));
         }},
        {"getAbActiveSlot", [](PresetBindings& self, const Json&) { return Json(self.controller_.abActiveSlot()); }},
        {"setAbActiveSlot",
         [](PresetBindings& self, const Json& params) {
             std::int32_t slot = 0;
             if (!readSlot(argAt(params, 0), slot)) return Json(false);
             self.controller_.setAbActiveSlot(slot);
             return Json(true);
         }},
        {"getAbInactiveSlotJson",
         [](PresetBindings& self, const Json&) { return Json(self.controller_.abInactiveSlotJson()); }},
        {"setAbInactiveSlotJson",
         [](PresetBindings& self, const Json& params) {
             const std::string* text = textAt(params, 0);
             if (text == nullptr || !chunkKeepsSlotText(*text)) return Json(false);
             self.controller_.setAbInactiveSlotJson(*text);
             return Json(true);
         }},
        {"getPresetMeta", [](PresetBindings& self, const Json&) { return self.listPresetMeta(); }},
        {"setPresetFavorite",
         [](PresetBindings& self, const Json& params) {
             const std::string* name = textAt(params, 0);
             if (!hasArguments(params, 2) || name == nullptr || !params[1].is_boolean()) return Json(false);
             return Json(self.setFavorite(*name, params[1].get<bool>()));
         }},
        {"setPresetTags",
         [](PresetBindings& self, const Json& params) {
             const std::string* name = textAt(params, 0);
             if (!hasArguments(params, 2) || name == nullptr) return Json(false);
             return Json(self.setTags(*name, params[1]));
         }},
        {"getHistoryState", [](PresetBindings& self, const Json&) { return Json(self.controller_.historyState()); }},
        {"setHistoryState",
         [](PresetBindings& self, const Json& params) {
             const std::string* text = textAt(params, 0);
             if (text == nullptr) return Json(false);
             self.controller_.setHistoryState(*text);
             return Json(true);
         }},
    };
    for (const auto& [name, function] : kFunctions)
        webview->BindFunction(
            name, [this, function = function](webhost::Webview*, std::int32_t, const std::string&, const Json& params) {
                return function(*this, params);
            });
}

bool PresetBindings::setFavorite(const std::string& name, bool favorite) {
    try {
        if (!isValidPresetName(name)) return false;
        const std::filesystem::path folder = presetsDirectory(controller_);
        // No preset file needs to exist: the page may mark a name first.
        return !folder.empty() && setPresetFavoriteMeta(folder, name, favorite);
    } catch (...) {
        return false;
    }
}

bool PresetBindings::setTags(const std::string& name, const Json& tags) {
    try {
        if (!isValidPresetName(name)) return false;
        // A text is split at its commas, an array gives its texts, anything
        // else clears the tags.
        std::vector<std::string> texts;
        if (tags.is_string()) {
            texts = splitTags(tags.get_ref<const std::string&>());
        } else if (tags.is_array()) {
            for (const Json& element : tags)
                if (element.is_string()) texts.push_back(element.get<std::string>());
        }
        const std::filesystem::path folder = presetsDirectory(controller_);
        return !folder.empty() && setPresetTagsMeta(folder, name, texts);
    } catch (...) {
        return false;
    }
}

}  // namespace CorvaneEQ
