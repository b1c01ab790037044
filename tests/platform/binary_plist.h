// Binary property lists built byte by byte, for files that no writer would make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace exhibra::platform::testing {

// A binary property list of `objects`, each given encoded, with 4-byte references and offsets;
// the first object is the top one.
inline std::string BinaryPlist(const std::vector<std::string>& objects) {
    const auto be = [](uint64_t value, size_t size) {
        std::string out(size, '\0');
        for (size_t i = size; i-- > 0; value >>= 8)
            out[i] = static_cast<char>(value & 0xff);
        return out;
    };
    std::string bytes = "bplist00";
    std::string offsets;
    for (const std::string& object : objects) {
        offsets += be(bytes.size(), 4);
        bytes += object;
    }
    const size_t table = bytes.size();
    return bytes + offsets + std::string(6, '\0') + be(4, 1) + be(4, 1) + be(objects.size(), 8) +
           be(0, 8) + be(table, 8);
}

// An array (or, with `dict`, a dictionary of keys then values) of the objects `refs` names.
inline std::string Container(const std::vector<uint32_t>& refs, bool dict = false) {
    const size_t items = dict ? refs.size() / 2 : refs.size();
    const char kind = static_cast<char>(dict ? 0xD0 : 0xA0);
    std::string out(1, static_cast<char>(kind | (items < 15 ? items : 15)));
    if (items >= 15) {
        // The count follows as a 4-byte integer.
        out += '\x12';
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>((items >> shift) & 0xff);
    }
    for (const uint32_t ref : refs)
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>((ref >> shift) & 0xff);
    return out;
}

// 100,000 arrays, each in the next: about 900 KB.
inline std::string DeepBinaryPlist() {
    std::vector<std::string> objects;
    for (uint32_t i = 1; i < 100'000; ++i)
        objects.push_back(Container({i}));
    objects.push_back(Container({}));
    return BinaryPlist(objects);
}

}  // namespace exhibra::platform::testing
