#pragma once

#include "feature/controller_feature.h"
#include "features/update/update_bindings.h"
#include "features/update/update_service.h"

namespace CorvaneEQ {

// The update feature's controller side: it makes its controller a listener
// of the process-wide service from the end of initialize until terminate
// (or destruction), and owns the page functions. No parameters, no state.
class UpdateControllerPart final : public EqControllerFeature {
public:
    explicit UpdateControllerPart(UpdateService& service = updateService());
    ~UpdateControllerPart() override;

    // The first call only: sets the running version and becomes a listener.
    void initialize() override;
    // When attached: stops being a listener, which joins the check's worker
    // when this was the last one (the check is aborted first, so this
    // returns within about a second).
    void terminate() override;

    webhost::Bindings* bindings() override { return &bindings_; }
    UpdateBindings& updateBindings() { return bindings_; }

private:
    UpdateService* service_;
    bool initialized_ = false;
    bool attached_ = false;
    UpdateBindings bindings_;
};

}  // namespace CorvaneEQ
