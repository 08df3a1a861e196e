#pragma once

#include <map>
#include <mutex>

#include "editor/editor_state.h"

// Where each live controller's editor state is kept between editors of that
// controller, and which editor view it has attached. One per process,
// shared by every instance; each operation holds the mutex for one lookup
// or update and calls out of nothing while it does.
namespace Steinberg::Vst {
class EditController;
}

namespace CorvaneEQ::editor {

class EqEditorView;

// A controller, by identity only. Always the EditController base, so the
// view (which knows only that) and the controller's parts find one entry.
using ControllerKey = const Steinberg::Vst::EditController*;

class EditorStateRegistry {
public:
    static EditorStateRegistry& instance();

    // Adds an entry holding the editor size file's state; an existing entry
    // stays as it is. The file is read before the lock is taken.
    void attachController(ControllerKey controller);
    void eraseController(ControllerKey controller);

    // False, and `out` untouched, without an entry.
    bool readState(ControllerKey controller, EditorState& out) const;
    // In normal form; nothing without an entry.
    void storeState(ControllerKey controller, const EditorState& state);

    EqEditorView* viewOf(ControllerKey controller) const;
    // Nothing without an entry.
    void setView(ControllerKey controller, EqEditorView* view);
    // Clears the entry's view only when it is `view`.
    void detachView(ControllerKey controller, const EqEditorView* view);

private:
    struct Entry {
        EditorState state;
        EqEditorView* view = nullptr;
    };
    mutable std::mutex mutex_;
    std::map<ControllerKey, Entry> entries_;
};

}  // namespace CorvaneEQ::editor
