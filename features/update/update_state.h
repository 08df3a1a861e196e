#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "features/update/update_service.h"

// What the page learns of the update check, and the user's three choices.
// All on the host's UI thread; the settings file is read afresh each time,
// the service's mutex taken only to copy its fields.
namespace CorvaneEQ {

struct UpdateState {
    bool enabled = true;
    bool checked = false;  // checks are off, or the check has ended
    bool show = false;     // the page shows the update notice
    std::string version, url, notes, current;
};

// The notice shows for a known release newer than the running version and
// than a skipped one, while checks are on and not postponed. Only a
// postponement of at most a day counts, so a clock set back cannot hide the
// notice for longer.
UpdateState updateStateSnapshot(const UpdateService& service = updateService());

// {"enabled", "checked", "show", "version", "url", "notes", "current"}.
nlohmann::json updateStateJson(const UpdateState& state);

// Saves the switch; switching on starts the check when the service is
// still idle. Switching off stops nothing and forgets nothing.
UpdateState setUpdateEnabled(bool enabled, UpdateService& service = updateService());
// Postpones the notice by a day from now.
UpdateState remindLater(UpdateService& service = updateService());
// Skips the known release's version; without one nothing is saved.
UpdateState skipVersion(UpdateService& service = updateService());

}  // namespace CorvaneEQ
