/*
 * Counts one controller in and out of the update service's listeners, at most once each.
 */
#include "features/update/update_controller_part.h"

#include "plugin/plugin_ids.h"

namespace CorvaneEQ {

UpdateControllerPart::UpdateControllerPart(UpdateService& service) : service_(&service), bindings_(service) {}

UpdateControllerPart::~UpdateControllerPart() { terminate(); }

void UpdateControllerPart::initialize() {
    if (initialized_) return;
    initialized_ = true;
    attached_ = true;
    service_->setCurrentVersion(kPluginVersion);
    service_->addUpdateListener();
}

void UpdateControllerPart::terminate() {
    // The destructor calls terminate again; a second removal would uncount another controller and
    // could abort its check.
    if (!attached_) return;
    attached_ = false;
    service_->removeUpdateListener();
}

}  // namespace CorvaneEQ
