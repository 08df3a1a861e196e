/*
 * Combines the saved settings with the service's status into one snapshot that says whether the
 * notice shows. The setters work alike: they load the settings, change one field, save, and answer
 * a new snapshot. Since the snapshot loads the settings again, the save has to come first for the
 * caller to see its own choice.
 */
#include "features/update/update_state.h"

#include "features/update/update_files.h"
#include "platform/clock.h"

namespace CorvaneEQ {

namespace {

constexpr std::int64_t kRemindSeconds = 86400;

// now < until and until - now <= a day, without overflow for any pair.
bool postponed(std::int64_t now, std::int64_t until) {
    // The subtraction is unsigned because the signed one could overflow for far-apart times. With
    // now 100, an until of 86500 still postpones and 86501 does not. The first test rules out
    // equal times, whose difference of 0 would otherwise count.
    return now < until && static_cast<std::uint64_t>(until) - static_cast<std::uint64_t>(now) <=
                              static_cast<std::uint64_t>(kRemindSeconds);
}

}  // namespace

UpdateState updateStateSnapshot(const UpdateService& service) {
    const UpdateSettings settings = loadUpdateSettings();
    const UpdateService::Status status = service.status();
    UpdateState state;
    state.enabled = settings.enabled;
    state.current = status.current;
    const bool done = status.state == UpdateService::Done;
    state.checked = !settings.enabled || done;
    // Without a finished check that found a release, the texts stay empty and show stays false;
    // enabled, checked and current are already filled in.
    if (!done || !status.hasRelease) return state;
    state.version = status.release.version;
    state.url = status.release.url;
    state.notes = status.release.notes;
    state.show = settings.enabled && isNewerVersion(state.version, state.current) &&
                 (settings.skippedVersion.empty() || isNewerVersion(state.version, settings.skippedVersion)) &&
                 !postponed(platform::clock().wallSeconds(), settings.remindUntil);
    return state;
}

nlohmann::json updateStateJson(const UpdateState& state) {
    return nlohmann::json{{"enabled", state.enabled}, {"checked", state.checked}, {"show", state.show},
                          {"version", state.version}, {"url", state.url},         {"notes", state.notes},
                          {"current", state.current}};
}

UpdateState setUpdateEnabled(bool enabled, UpdateService& service) {
    UpdateSettings settings = loadUpdateSettings();
    settings.enabled = enabled;
    saveUpdateSettings(settings);
    if (enabled) service.startUpdateCheck();
    return updateStateSnapshot(service);
}

UpdateState remindLater(UpdateService& service) {
    UpdateSettings settings = loadUpdateSettings();
    settings.remindUntil = platform::clock().wallSeconds() + kRemindSeconds;
    saveUpdateSettings(settings);
    return updateStateSnapshot(service);
}

UpdateState skipVersion(UpdateService& service) {
    const UpdateService::Status status = service.status();
    // An empty version must not be stored, as the snapshot reads an empty skippedVersion as
    // nothing skipped.
    if (status.state == UpdateService::Done && status.hasRelease && !status.release.version.empty()) {
        UpdateSettings settings = loadUpdateSettings();
        settings.skippedVersion = status.release.version;
        saveUpdateSettings(settings);
    }
    return updateStateSnapshot(service);
}

}  // namespace CorvaneEQ
