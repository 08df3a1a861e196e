/*
 * Ties an editor state entry in the registry to the controller's lifetime and carries it through
 * the project chunk. The constructor attaches the entry, the destructor erases it, and between
 * them the state is written from and read into the registry, which the page functions use too.
 */
#include "features/ui/ui_controller_part.h"

#include <algorithm>

#include "editor/editor_state.h"
#include "feature/controller_services.h"
#include "plugin/controller.h"

namespace CorvaneEQ::ui {

// The cast fixes the key to the EditController base address, which can differ from the derived
// one. The bindings copy controller_, so it must stay declared before them.
UiControllerPart::UiControllerPart(EqControllerServices& services)
    : controller_(static_cast<const Steinberg::Vst::EditController*>(services.controller())), bindings_(controller_) {
    editor::EditorStateRegistry::instance().attachController(controller_);
}

UiControllerPart::~UiControllerPart() { editor::EditorStateRegistry::instance().eraseController(controller_); }

void UiControllerPart::writeControllerState(ByteWriter& writer) {
    editor::EditorState state;
    if (!editor::EditorStateRegistry::instance().readState(controller_, state)) state = {};
    // Runs on stored and default states alike, before the conversions to unsigned.
    state = editor::normaliseEditorState(state);
    writer.writeU32(static_cast<std::uint32_t>(state.width));
    writer.writeU32(static_cast<std::uint32_t>(state.height));
    writer.writeU32(static_cast<std::uint32_t>(state.mode));
    writer.writeU32(editor::scalePercent(state.scale));
}

void UiControllerPart::readControllerState(ByteReader& reader, std::uint32_t chunkVersion) {
    if (chunkVersion == 0) return;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Field order must match writeControllerState. A short or out-of-range size returns before
    // anything is stored.
    if (!reader.readU32(width) || !reader.readU32(height)) return;
    if (width == 0 || height == 0 || width > editor::kMaxStoredValue || height > editor::kMaxStoredValue) return;
    editor::EditorState state{editor::kAutoMode, 1.0, static_cast<std::int32_t>(width),
                              static_cast<std::int32_t>(height)};
    std::uint32_t mode = 0;
    std::uint32_t percent = 0;
    // If this half is short or invalid, the size is still kept, with auto mode and scale 1.0. A
    // stored 125 becomes 1.25.
    if (chunkVersion >= 2 && reader.readU32(mode) && reader.readU32(percent) && mode <= 1 && percent >= 1 &&
        percent <= editor::kMaxStoredValue) {
        state.mode = static_cast<std::int32_t>(mode);
        state.scale = percent / 100.0;
    }
    // An editor open now keeps its own state, which replaces this one at
    // its next store.
    editor::EditorStateRegistry::instance().storeState(controller_, state);
}

}  // namespace CorvaneEQ::ui
