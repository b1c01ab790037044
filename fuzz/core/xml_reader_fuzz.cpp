// Fuzzes the pull reader against libxml2's tree reader: every document both read must give
// the same walk, and one refuses what the other refuses.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/tree_reader_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    if (!exhibra::core::testing::SameWalk(document)) {
        std::fprintf(stderr, "the readers disagree\n");
        std::abort();
    }
    return 0;
}
