/*
 * Keeps one entry per controller in a map behind a single mutex, holding its last editor state and
 * the view now showing it. attachController has to come first: the storing and view calls look the
 * entry up and do nothing when it is missing, so a late call after eraseController cannot bring
 * one back. The view is a plain pointer the registry does not own, which is why views have to
 * detach themselves.
 */
#include "editor/editor_state_registry.h"

#include "editor/editor_size_file.h"

namespace CorvaneEQ::editor {

EditorStateRegistry& EditorStateRegistry::instance() {
    static EditorStateRegistry registry;
    return registry;
}

void EditorStateRegistry::attachController(ControllerKey controller) {
    const EditorState fromFile = readEditorSizeFile();
    const std::lock_guard lock(mutex_);
    entries_.try_emplace(controller, Entry{fromFile, nullptr});
}

void EditorStateRegistry::eraseController(ControllerKey controller) {
    const std::lock_guard lock(mutex_);
    entries_.erase(controller);
}

bool EditorStateRegistry::readState(ControllerKey controller, EditorState& out) const {
    const std::lock_guard lock(mutex_);
    const auto entry = entries_.find(controller);
    if (entry == entries_.end()) return false;
    out = entry->second.state;
    return true;
}

void EditorStateRegistry::storeState(ControllerKey controller, const EditorState& state) {
    // Normalised before locking, so the mutex covers just the lookup and the assignment.
    const EditorState normal = normaliseEditorState(state);
    const std::lock_guard lock(mutex_);
    const auto entry = entries_.find(controller);
    if (entry != entries_.end()) entry->second.state = normal;
}

EqEditorView* EditorStateRegistry::viewOf(ControllerKey controller) const {
    const std::lock_guard lock(mutex_);
    const auto entry = entries_.find(controller);
    return entry != entries_.end() ? entry->second.view : nullptr;
}

void EditorStateRegistry::setView(ControllerKey controller, EqEditorView* view) {
    const std::lock_guard lock(mutex_);
    const auto entry = entries_.find(controller);
    if (entry != entries_.end()) entry->second.view = view;
}

void EditorStateRegistry::detachView(ControllerKey controller, const EqEditorView* view) {
    const std::lock_guard lock(mutex_);
    const auto entry = entries_.find(controller);
    // If a newer view has already registered, the old view's late detach leaves the newer pointer
    // alone.
    if (entry != entries_.end() && entry->second.view == view) entry->second.view = nullptr;
}

}  // namespace CorvaneEQ::editor
