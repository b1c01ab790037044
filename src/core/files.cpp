#include "core/files.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace exhibra::core {

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::system_error(errno, std::generic_category(), "cannot read " + path.string());
    return bytes;
}

}  // namespace exhibra::core
