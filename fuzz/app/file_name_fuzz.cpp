// Fuzzes the media file-name rule: a name it gives always names a copy inside the store folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/data/atomic_file.h"
#include "app/data/file_name.h"
#include "app/data/texts.h"

using namespace exhibra::app::data;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    try {
        const auto name = LocalFileName(url);
        if (!name)
            return 0;
        if (name->empty() || *name == "." || *name == ".." ||
            name->find('/') != std::string::npos || name->find('\0') != std::string::npos ||
            *name == texts::DataFileName || IsUnfinishedFileName(*name))
            std::abort();
    } catch (const std::invalid_argument&) {
        // Not an absolute URI.
    }
    return 0;
}
