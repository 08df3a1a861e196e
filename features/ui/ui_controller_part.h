#pragma once

#include "editor/editor_state_registry.h"
#include "feature/controller_feature.h"
#include "features/ui/ui_bindings.h"

namespace CorvaneEQ {

class EqControllerServices;

namespace ui {

// Keeps the controller's editor state alive while the controller lives
// (seeded from the editor size file) and saves it in the project as the
// controller chunk "UIST": width, height, mode (0 auto, 1 fixed) and the
// scale in percent, little-endian uint32 each. Version 1 held the size
// only.
class UiControllerPart final : public EqControllerFeature {
public:
    explicit UiControllerPart(EqControllerServices& services);
    ~UiControllerPart() override;

    webhost::Bindings* bindings() override { return &bindings_; }
    void writeControllerState(ByteWriter& writer) override;
    void readControllerState(ByteReader& reader, std::uint32_t chunkVersion) override;
    // A project without the chunk keeps the file's state.
    void controllerStateMissing() override {}

    UiBindings& pageFunctions() { return bindings_; }

private:
    editor::ControllerKey controller_;
    UiBindings bindings_;
};

}  // namespace ui
}  // namespace CorvaneEQ
