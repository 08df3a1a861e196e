#pragma once

#include <string>
#include <string_view>

#include "editor/editor_state.h"

// The editor size file "editor-size.txt" in the user data folder: the state
// of the editor removed from its host window last, whichever instance it
// belonged to; it seeds every new controller. One line: width, height,
// "auto" or "fixed", and the scale in percent, separated by single blanks.
// Host UI thread; read and written without a lock.
namespace CorvaneEQ::editor {

// Empty when there is no user data folder; nothing is then read or written.
std::string editorSizePath();

// Tokens at blanks, tabs, line feeds and carriage returns; the first two a
// whole decimal integer in 1..100000 (a sign allowed). A third and fourth
// token ("auto"/"fixed" and a percent in 1..100000) set mode and scale;
// without them, or when they do not read, auto at 1.0. The result in normal
// form; false when the line does not parse.
bool parseEditorSizeLine(std::string_view line, EditorState& out);
// The state in normal form, ending in a line feed.
std::string formatEditorSizeLine(const EditorState& state);

// The default state when there is no file, it is no regular file or larger
// than a few KiB, or its first line does not parse.
EditorState readEditorSizeFile();
// Replaces the file whole, making missing folders first; a failure at any
// step leaves the old file and is not reported (the editor works without
// it).
void writeEditorSizeFile(const EditorState& state) noexcept;

}  // namespace CorvaneEQ::editor
