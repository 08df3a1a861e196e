#include "features/update/update_files.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/small_file.h"
#include "platform/user_data_folder.h"

namespace CorvaneEQ {

namespace {

constexpr const char* kSettingsFile = "update-settings.json";
constexpr const char* kCacheFile = "update-cache.json";
constexpr int kMaxFileDepth = 64;

// Our own files stay tiny; anything near this is not ours.
constexpr std::size_t kMaxUpdateFileBytes = 1u << 20;

// A file of ours as JSON: at most 64 levels deep (the outermost object is
// level 1), else a discarded value.
nlohmann::json parseUpdateFile(const std::string& text) {
    bool tooDeep = false;
    // The callback's depth counts the enclosing containers of the value
    // that starts, so a container at depth 64 is the 65th level.
    const nlohmann::json::parser_callback_t limitDepth = [&tooDeep](int depth, nlohmann::json::parse_event_t event,
                                                                    nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= kMaxFileDepth)
            tooDeep = true;
        return !tooDeep;
    };
    nlohmann::json value = nlohmann::json::parse(text, limitDepth, false);
    if (tooDeep) return nlohmann::json(nlohmann::json::value_t::discarded);
    return value;
}

void writeUpdateFile(const char* name, const std::string& text) {
    const std::string path = platform::userDataFile(name);
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    platform::writeFileAtomically(path, text);
}

nlohmann::json readUpdateFile(const char* name) {
    std::string text;
    if (!platform::readSmallFile(platform::userDataFile(name), text, kMaxUpdateFileBytes))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return parseUpdateFile(text);
}

// An integer member as int64; an unsigned one beyond its range saturates
// rather than wrapping into the past.
bool readInteger(const nlohmann::json& value, std::int64_t& out) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        out = u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                  ? std::numeric_limits<std::int64_t>::max()
                  : static_cast<std::int64_t>(u);
        return true;
    }
    if (value.is_number_integer()) {
        out = value.get<std::int64_t>();
        return true;
    }
    return false;
}

// Whatever the strings hold, a file is always written.
std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string updateSettingsText(const UpdateSettings& settings) {
    return compact(nlohmann::json{{"enabled", settings.enabled},
                                  {"remindUntil", settings.remindUntil},
                                  {"skippedVersion", settings.skippedVersion}});
}

std::string updateCacheText(const UpdateCache& cache) {
    nlohmann::json object{{"fetchedAt", cache.fetchedAt}, {"hasRelease", cache.hasRelease}};
    if (cache.hasRelease)
        object["release"] = nlohmann::json{
            {"notes", cache.release.notes}, {"url", cache.release.url}, {"version", cache.release.version}};
    return compact(object);
}

UpdateSettings loadUpdateSettings() {
    UpdateSettings settings;
    const nlohmann::json object = readUpdateFile(kSettingsFile);
    if (!object.is_object()) return settings;
    if (const auto it = object.find("enabled"); it != object.end() && it->is_boolean())
        settings.enabled = it->get<bool>();
    if (const auto it = object.find("skippedVersion"); it != object.end() && it->is_string()) {
        std::vector<std::int32_t> components;
        if (parseVersion(it->get_ref<const std::string&>(), components))
            settings.skippedVersion = it->get<std::string>();
    }
    if (const auto it = object.find("remindUntil"); it != object.end()) readInteger(*it, settings.remindUntil);
    return settings;
}

void saveUpdateSettings(const UpdateSettings& settings) {
    writeUpdateFile(kSettingsFile, updateSettingsText(settings));
}

bool loadUpdateCache(UpdateCache& cache) {
    const nlohmann::json object = readUpdateFile(kCacheFile);
    if (!object.is_object()) return false;
    UpdateCache loaded;
    const auto fetchedAt = object.find("fetchedAt");
    const auto hasRelease = object.find("hasRelease");
    if (fetchedAt == object.end() || !readInteger(*fetchedAt, loaded.fetchedAt)) return false;
    if (hasRelease == object.end() || !hasRelease->is_boolean()) return false;
    loaded.hasRelease = hasRelease->get<bool>();
    if (loaded.hasRelease) {
        const auto release = object.find("release");
        // The stored release passes the same rule as a fresh reply, so a
        // hand-edited file cannot bring in what the server could not.
        if (release == object.end() || !parseReleaseInfo(compact(*release), loaded.release)) return false;
    }
    cache = std::move(loaded);
    return true;
}

void saveUpdateCache(const UpdateCache& cache) { writeUpdateFile(kCacheFile, updateCacheText(cache)); }

}  // namespace CorvaneEQ
