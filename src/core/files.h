// Reading a whole file into memory.
#pragma once

#include <filesystem>
#include <string>

namespace exhibra::core {

// The file's bytes; a file that cannot be opened or read throws std::system_error.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace exhibra::core
