// The folder in Documents where the store keeps its record file and media copies.
#pragma once

#include <filesystem>

namespace exhibra::app::data {

// The Documents folder joined with the store's folder name; not created here.
std::filesystem::path StoreFolder();

}  // namespace exhibra::app::data
