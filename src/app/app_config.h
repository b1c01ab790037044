// The application's configuration: a property list in the bundle with its fixed URLs and identity.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace exhibra::app {

// The text values at the top of the dictionary in `file`; empty when the file is missing or is
// no property-list dictionary. Entries of other kinds are left out.
std::map<std::string, std::string> ReadConfigurationTexts(const std::filesystem::path& file);

}  // namespace exhibra::app
