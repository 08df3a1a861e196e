/*
 * Stores one editor state as a line of text and reads it back. Reading loads the bytes, cuts out
 * the first line, splits it into tokens and converts them; writing formats the state and replaces
 * the file. Both directions go through normaliseEditorState, so numbers that are readable but out
 * of range are pulled into the limits instead of rejected.
 */
#include "editor/editor_size_file.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/small_file.h"
#include "platform/user_data_folder.h"

namespace CorvaneEQ::editor {
namespace {

// The file is one short line; anything larger is not ours.
constexpr std::size_t kMaxFileBytes = 4096;

// Runs of separators yield no empty tokens. The tokens are copied into strings because strtol
// needs a terminating NUL, which a string_view does not promise.
std::vector<std::string> tokens(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\n\r", i);
        if (start == std::string_view::npos) break;
        std::size_t end = line.find_first_of(" \t\n\r", start);
        if (end == std::string_view::npos) end = line.size();
        out.emplace_back(line.substr(start, end - start));
        i = end;
    }
    return out;
}

// The standard base-10 conversion over the whole token; a NUL inside the
// token ends the conversion early and so fails it.
bool readStoredValue(const std::string& token, long& out) {
    if (token.empty()) return false;
    // strtol reports overflow through errno but never clears it, so a value left by an earlier
    // call would fail a good token.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(token.c_str(), &end, 10);
    // "1400px" stops at the p and "12.5" at the point, so both are refused.
    if (errno != 0 || end != token.c_str() + token.size()) return false;
    if (value < 1 || value > static_cast<long>(kMaxStoredValue)) return false;
    out = value;
    return true;
}

}  // namespace

std::string editorSizePath() { return platform::userDataFile("editor-size.txt"); }

bool parseEditorSizeLine(std::string_view line, EditorState& out) {
    const std::vector<std::string> parts = tokens(line);
    long width = 0;
    long height = 0;
    if (parts.size() < 2 || !readStoredValue(parts[0], width) || !readStoredValue(parts[1], height)) return false;
    // Width and height are at most 100000 here, so the casts lose nothing. These defaults stay
    // unless both further tokens read: a bad percent drops the mode word as well.
    EditorState state{kAutoMode, 1.0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    long percent = 0;
    if (parts.size() >= 4 && (parts[2] == "auto" || parts[2] == "fixed") && readStoredValue(parts[3], percent)) {
        state.mode = parts[2] == "fixed" ? kFixedMode : kAutoMode;
        state.scale = static_cast<double>(percent) / 100.0;
    }
    // "1400 900 fixed 250" arrives here with scale 2.5 and leaves with 2.0, the limit of fixed
    // mode. out is written only on success.
    out = normaliseEditorState(state);
    return true;
}

std::string formatEditorSizeLine(const EditorState& state) {
    const EditorState normal = normaliseEditorState(state);
    return std::to_string(normal.width) + " " + std::to_string(normal.height) + " " +
           (normal.mode == kFixedMode ? "fixed" : "auto") + " " + std::to_string(scalePercent(normal.scale)) + "\n";
}

EditorState readEditorSizeFile() {
    std::string bytes;
    if (!platform::readSmallFile(editorSizePath(), bytes, kMaxFileBytes)) return {};
    EditorState state;
    // Without a line feed find returns npos and substr takes the whole text. The view points into
    // bytes, which outlives the call.
    if (!parseEditorSizeLine(std::string_view(bytes).substr(0, bytes.find('\n')), state)) return {};
    return state;
}

void writeEditorSizeFile(const EditorState& state) noexcept {
    // Called from the host's removal of the view: even running out of
    // memory only loses the file.
    try {
        const std::string path = editorSizePath();
        if (path.empty()) return;
        std::error_code error;
        // The error_code overload reports failure without throwing. The code is not looked at,
        // since a missing folder shows up as a failed write.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        platform::writeFileAtomically(path, formatEditorSizeLine(state));
    } catch (...) {
    }
}

}  // namespace CorvaneEQ::editor
