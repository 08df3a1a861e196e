#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Where the preset library lives and how preset names map to its files.
// The presets folder holds the root presets (the category "Custom"), one
// folder per further category, the metadata file and the factory marker.
// A preset's name is its bare name at the root, else "category/name"; "/"
// is the only separator, and paths are joined with "/" as text.
namespace CorvaneEQ {

class CorvaneEQController;

// The user data folder followed by "/presets"; empty when there is no user
// data folder (platform::userDataFolder()), which means no library at all.
std::string presetsFolder();

// The presets folder, created with its missing parents, the factory presets
// installed into it while their marker is absent. Returned even when it
// could not be created; empty only when there is no user data folder.
// Every library operation starts here, so whichever runs first sets the
// library up. Throws nothing.
std::filesystem::path presetsDirectory(CorvaneEQController& controller);

// Not empty; no "/" at either end, no "//", no "\" and no NUL (the file
// system would cut the path there and reach another file); every part holds
// something besides dots and blanks. Nothing else is checked: a name the
// file system refuses fails when it is used.
bool isValidPresetName(std::string_view name);

// The file of a valid preset name: the folder, "/" and the name with the
// extension appended as text ("a.b" is "a.b.corvaneeqpreset").
std::filesystem::path presetFilePath(const std::filesystem::path& folder, std::string_view name);

// Whether `text` is well-formed UTF-8: only such names can reach the page,
// whose JSON writer refuses anything else.
bool isUtf8Text(std::string_view text);

}  // namespace CorvaneEQ
