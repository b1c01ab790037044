/*
 * Reads, writes, compares and converts property lists through libplist, screening the raw bytes
 * for size and nesting before the parser sees them. ReadFile and Encode both go through Parse,
 * which runs CheckBounds first; that picks the binary or the XML scan by the leading bytes.
 * Reasons for refusal travel as text, and an empty string means the checks passed. Encode parses
 * its own output and compares it with Equal, so the bytes it returns are bytes ReadFile would
 * take.
 */
#include "platform/property_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <fmt/format.h>

namespace exhibra::platform::plist {

namespace {

// The depth of an XML list's values: every element but the root "plist" that wraps them. An
// empty element is a value too, though it opens nothing. Comments, character data, processing
// instructions and the document type are stepped over whole, as a parser would, so nothing in
// them counts.
std::string CheckXmlDepth(std::string_view text) {
    // Counts the open elements, the "plist" wrapper among them; the wrapper is taken off again
    // where the limit is compared.
    size_t depth = 0;
    size_t at = 0;
    // Holds until the first start tag, so an element named "plist" further in counts as a value.
    bool root = true;
    bool wrapped = false;  // the root is "plist", which is no value
    const auto skip_past = [&](std::string_view end) {
        const size_t found = text.find(end, at);
        // A construct that never ends moves the scan to the end of the text and so finishes the
        // loop; judging the syntax is left to libplist.
        at = found == std::string_view::npos ? text.size() : found + end.size();
    };
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            skip_past("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skip_past("]]>");
        } else if (rest.starts_with("<?")) {
            skip_past("?>");
        } else if (rest.starts_with("<!")) {
            // A document type, with its internal subset when it has one.
            const size_t close = text.find('>', at);
            const size_t open = text.find('[', at);
            // Without a '[' `open` is npos, the largest value, so the first ">" ends the type. In
            // `<!DOCTYPE plist [<!ENTITY a "b">]>` the '[' comes before the first '>', so the skip
            // runs to "]>" and not into the subset.
            skip_past(open < close ? "]>" : ">");
        } else if (rest.starts_with("</")) {
            // The depth is unsigned: without this test a stray end tag would wrap it to a huge
            // number.
            if (depth == 0)
                return "an end tag closes nothing";
            --depth;
            skip_past(">");
        } else {
            // A start tag: its end is the first '>' outside a quoted value.
            char quote = 0;
            size_t end = at + 1;
            for (; end < text.size(); ++end) {
                const char c = text[end];
                if (quote != 0) {
                    // Only the quote that opened a value closes it: in `<a b='">'>` the double
                    // quote is content and the tag ends at the second '>'.
                    quote = c == quote ? 0 : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (end >= text.size())
                return "a start tag does not end";
            const bool empty = text[end - 1] == '/';
            const std::string_view name = text.substr(at + 1, end - at - 1);
            // The name has to end after "plist", so a root called "plists" is an ordinary value.
            const bool is_wrapper =
                root && name.starts_with("plist") &&
                (name.size() == 5 ||
                 std::string_view(" \t\r\n/").find(name[5]) != std::string_view::npos);
            root = false;
            // The number of values already open. At the string in `<plist><dict><string>` the
            // depth is 2 and `outer` is 1, so the string is the second value deep. The depth test
            // keeps the subtraction from wrapping once the wrapper has been closed.
            const size_t outer = wrapped && depth > 0 ? depth - 1 : depth;
            if (is_wrapper) {
                wrapped = !empty;
            } else if (outer + 1 > kMaxPlistDepth) {
                return fmt::format("values nest deeper than {}", kMaxPlistDepth);
            }
            if (!empty)
                ++depth;
            at = end + 1;
        }
    }
    return {};
}

// The caller makes sure that the range lies inside `bytes` and that `size` is at most 8, as more
// would shift the high bytes out. The bytes 01 02 give 258.
uint64_t BigEndian(std::string_view bytes, size_t at, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// A binary list is a table of objects; arrays, sets and dictionaries refer to others by index.
// libplist reads it as a tree from the top object, so what counts is the longest chain of
// references (a cycle is endless) and how many values the tree has, a shared value once per
// reference to it. Both are found with one visit of each object.
std::string CheckBinaryDepth(std::string_view bytes) {
    constexpr size_t kTrailer = 32;
    if (bytes.size() < 8 + kTrailer)
        return "a binary property list too short for its trailer";
    const size_t trailer = bytes.size() - kTrailer;
    const size_t offset_size = static_cast<unsigned char>(bytes[trailer + 6]);
    const size_t ref_size = static_cast<unsigned char>(bytes[trailer + 7]);
    const uint64_t count = BigEndian(bytes, trailer + 8, 8);
    const uint64_t top = BigEndian(bytes, trailer + 16, 8);
    const uint64_t table = BigEndian(bytes, trailer + 24, 8);
    // The table's start is tested before the subtraction, which would wrap otherwise, and dividing
    // avoids the overflow that count * offset_size could have. With a trailer at 68, a table at 60
    // and one-byte offsets, at most 8 objects pass. This also bounds the vectors below by the size
    // of the file.
    if (offset_size < 1 || offset_size > 8 || ref_size < 1 || ref_size > 8 || count == 0 ||
        top >= count || table > trailer || count > (trailer - table) / offset_size)
        return "a binary property list whose trailer does not fit it";
    // The references an object holds, as [begin, end) in the file; none for plain values.
    const auto references = [&](uint64_t object, size_t& begin, size_t& end) -> bool {
        const uint64_t offset =
            BigEndian(bytes, static_cast<size_t>(table + object * offset_size), offset_size);
        // Objects lie before the offset table, so an offset that passes can be read without
        // leaving the file.
        if (offset >= table)
            return false;
        size_t at = static_cast<size_t>(offset);
        const unsigned marker = static_cast<unsigned char>(bytes[at++]);
        const unsigned kind = marker >> 4;
        begin = end = at;
        if (kind != 0xA && kind != 0xC && kind != 0xD)
            return true;
        uint64_t items = marker & 0xF;
        // A low half of 0xF means that the count follows as an integer of 1, 2, 4 or 8 bytes. The
        // bytes AF 10 14 are an array (A) whose count takes one byte (10) and is 20 (14).
        if (items == 0xF) {
            if (at >= table || (static_cast<unsigned char>(bytes[at]) >> 4) != 0x1)
                return false;
            const size_t size = size_t{1} << (static_cast<unsigned char>(bytes[at]) & 0x3);
            if (at + 1 + size > table)
                return false;
            items = BigEndian(bytes, at + 1, size);
            at += 1 + size;
        }
        const uint64_t refs = kind == 0xD ? items * 2 : items;
        // A dictionary holds a key and a value reference per entry. Doubling a huge count could
        // wrap to a small one, so `items` is tested itself as well as `refs`. Three entries with
        // two-byte references need 12 bytes before the table.
        if (items > table || refs > (table - at) / ref_size)
            return false;
        begin = at;
        end = at + static_cast<size_t>(refs) * ref_size;
        return true;
    };
    // Values beyond one per byte of the file are out of proportion to it.
    const uint64_t max_values = bytes.size();
    // One level of the walk. Keeping the levels in a vector spares the call stack, which a hostile
    // depth would otherwise use up.
    struct Visit {
        uint64_t object;
        size_t next;  // the next reference to follow
        size_t end;
    };
    // An object is open while it is on the path and done once its depth and value count are final.
    enum : unsigned char { kNew, kOpen, kDone };
    std::vector<unsigned char> state(static_cast<size_t>(count), kNew);
    // While an object is open, both vectors gather only what lies below it: the greatest depth and
    // the sum of the values of its children so far. Closing it adds the object itself, so a leaf
    // ends with 1 and 1.
    std::vector<uint32_t> depth(static_cast<size_t>(count), 0);
    std::vector<uint64_t> values(static_cast<size_t>(count), 0);
    std::vector<Visit> path;
    const auto open = [&](uint64_t object) -> std::string {
        if (path.size() >= kMaxPlistDepth)
            return fmt::format("values nest deeper than {}", kMaxPlistDepth);
        size_t begin = 0;
        size_t end = 0;
        if (!references(object, begin, end))
            return "a binary property list with an object that does not fit it";
        state[object] = kOpen;
        path.push_back(Visit{object, begin, end});
        return {};
    };
    if (std::string failure = open(top); !failure.empty())
        return failure;
    while (!path.empty()) {
        Visit& visit = path.back();
        if (visit.next == visit.end) {
            // Copied because `visit` refers to the entry that pop_back destroys.
            const uint64_t object = visit.object;
            state[object] = kDone;
            depth[object] += 1;
            // The count sticks at one past the limit. Arrays that each refer twice to the next
            // double it at every level, and the cap keeps the sums from overflowing while still
            // showing that the limit was passed.
            values[object] = std::min(values[object] + 1, max_values + 1);
            path.pop_back();
            if (!path.empty()) {
                const uint64_t parent = path.back().object;
                depth[parent] = std::max(depth[parent], depth[object]);
                values[parent] = std::min(values[parent] + values[object], max_values + 1);
            }
            continue;
        }
        const uint64_t child = BigEndian(bytes, visit.next, ref_size);
        // Moved on before the child is opened: opening pushes to `path`, which may reallocate and
        // leave `visit` dangling. The parent's index is copied below for the same reason.
        visit.next += ref_size;
        const uint64_t parent = visit.object;
        if (child >= count)
            return "a binary property list that refers to no object";
        // An open child is on the path above this reference, so following it would never end.
        if (state[child] == kOpen)
            return "a binary property list that holds itself";
        // A finished child is not walked again, but its values are added once more, as libplist
        // would build them again. An array that refers twice to one string has 2 + 1 = 3 values.
        if (state[child] == kDone) {
            depth[parent] = std::max(depth[parent], depth[child]);
            values[parent] = std::min(values[parent] + values[child], max_values + 1);
        } else if (std::string failure = open(child); !failure.empty()) {
            return failure;
        }
        if (depth[parent] + path.size() > kMaxPlistDepth + 1)
            return fmt::format("values nest deeper than {}", kMaxPlistDepth);
    }
    if (values[top] > max_values)
        return "a binary property list with more values than bytes";
    return {};
}

}  // namespace

std::string CheckBounds(std::string_view bytes) {
    if (bytes.empty())
        return "an empty file";
    if (bytes.size() > kMaxPlistBytes)
        return fmt::format("larger than {} bytes", kMaxPlistBytes);
    if (bytes.starts_with("bplist00"))
        return CheckBinaryDepth(bytes);
    // Anything without the binary signature is scanned as XML. Text with no '<' at all passes the
    // scan and is left for libplist to judge.
    return CheckXmlDepth(bytes);
}

namespace {

// `bytes` parsed once they pass the bounds; null with `why` otherwise.
Node Parse(std::string_view bytes, std::string& why) {
    why = CheckBounds(bytes);
    if (!why.empty())
        return nullptr;
    plist_t node = nullptr;
    // The size fits 32 bits because CheckBounds has capped it. `node` starts null, so a parse that
    // yields nothing can be told by the pointer alone.
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &node);
    if (node == nullptr)
        why = "it is no property list";
    return Node(node);
}

// Copies a buffer that libplist allocated and releases it with the function that belongs to it. A
// null buffer becomes an empty string, which CheckBounds then refuses, so a failed conversion
// needs no check of its own.
template <typename Free>
std::string Take(char* bytes, uint32_t length, Free free) {
    std::string text = bytes != nullptr ? std::string(bytes, length) : std::string();
    if (bytes != nullptr)
        free(bytes);
    return text;
}

std::string BytesOf(plist_t node, bool binary) {
    char* bytes = nullptr;
    uint32_t length = 0;
    if (binary) {
        plist_to_bin(node, &bytes, &length);
        return Take(bytes, length, plist_to_bin_free);
    }
    plist_to_xml(node, &bytes, &length);
    return Take(bytes, length, plist_to_xml_free);
}

std::string Text(plist_t node, void (*get)(plist_t, char**)) {
    char* text = nullptr;
    get(node, &text);
    std::string result = text != nullptr ? text : "";
    std::free(text);
    return result;
}

}  // namespace

Node ReadFile(const std::filesystem::path& file, std::string* failure) {
    std::string why;
    Node root;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code error;
        // A missing file leaves the reason empty, which is how a caller tells it from an
        // unreadable one. An error from exists() itself means that nobody knows, and counts as
        // unreadable.
        if (std::filesystem::exists(file, error) || error)
            why = "it cannot be opened";
    } else {
        // One byte past the cap is enough to refuse a file, however large.
        std::string bytes(kMaxPlistBytes + 1, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A file shorter than the buffer ends the read in a failed state, so the count tells what
        // arrived, not the stream. A file of exactly the cap keeps its size and passes that test.
        bytes.resize(static_cast<size_t>(in.gcount()));
        root = Parse(bytes, why);
    }
    // Written on success too, so an old reason in the caller's string is cleared.
    if (failure != nullptr)
        *failure = why;
    return root;
}

// XML is what people can read, but libplist's XML does not keep everything (a date's fraction
// of a second, a real's last digits) and takes several times the room of the binary form: what
// it would lose or what would not fit goes binary. Reading the bytes back is the one sure test
// that the reader takes them as they were.
std::optional<std::string> Encode(plist_t node, std::string* failure) {
    std::string why;
    // Parse resets the reason in each round, so when both forms fail the caller hears why the
    // binary one did.
    for (const bool binary : {false, true}) {
        std::string bytes = BytesOf(node, binary);
        const Node back = Parse(bytes, why);
        if (back != nullptr && Equal(node, static_cast<plist_t>(back.get())))
            return bytes;
        if (back != nullptr)
            why = "it does not read back as written";
    }
    if (failure != nullptr)
        *failure = why;
    return std::nullopt;
}

bool Equal(plist_t a, plist_t b) {
    // Dictionaries rely on this: a key missing from the other side gives null here and makes the
    // two differ.
    if (a == nullptr || b == nullptr)
        return a == b;
    const plist_type type = plist_get_node_type(a);
    if (type != plist_get_node_type(b))
        return false;
    switch (type) {
        case PLIST_BOOLEAN: {
            uint8_t x = 0;
            uint8_t y = 0;
            plist_get_bool_val(a, &x);
            plist_get_bool_val(b, &y);
            return (x != 0) == (y != 0);
        }
        case PLIST_UINT:
        case PLIST_UID: {
            uint64_t x = 0;
            uint64_t y = 0;
            (type == PLIST_UINT ? plist_get_uint_val : plist_get_uid_val)(a, &x);
            (type == PLIST_UINT ? plist_get_uint_val : plist_get_uid_val)(b, &y);
            return x == y;
        }
        case PLIST_REAL: {
            double x = 0;
            double y = 0;
            plist_get_real_val(a, &x);
            plist_get_real_val(b, &y);
            // Two NaNs count as the same although == denies it, and 0.0 differs from -0.0 although
            // == holds, so a sign lost in writing is noticed.
            return (std::isnan(x) && std::isnan(y)) ||
                   (x == y && std::signbit(x) == std::signbit(y));
        }
        case PLIST_STRING:
            return Text(a, plist_get_string_val) == Text(b, plist_get_string_val);
        case PLIST_KEY:
            return Text(a, plist_get_key_val) == Text(b, plist_get_key_val);
        case PLIST_DATE: {
            int32_t x[2] = {0, 0};
            int32_t y[2] = {0, 0};
            plist_get_date_val(a, &x[0], &x[1]);
            plist_get_date_val(b, &y[0], &y[1]);
            // Seconds and microseconds both have to match, so a fraction dropped by XML sends
            // Encode on to the binary form.
            return x[0] == y[0] && x[1] == y[1];
        }
        case PLIST_DATA: {
            char* x = nullptr;
            char* y = nullptr;
            uint64_t x_size = 0;
            uint64_t y_size = 0;
            plist_get_data_val(a, &x, &x_size);
            plist_get_data_val(b, &y, &y_size);
            const bool same = x_size == y_size && (x_size == 0 || std::memcmp(x, y, x_size) == 0);
            std::free(x);
            std::free(y);
            return same;
        }
        case PLIST_ARRAY: {
            const uint32_t size = plist_array_get_size(a);
            if (size != plist_array_get_size(b))
                return false;
            for (uint32_t i = 0; i < size; ++i) {
                if (!Equal(plist_array_get_item(a, i), plist_array_get_item(b, i)))
                    return false;
            }
            return true;
        }
        case PLIST_DICT: {
            // With equal sizes it is enough to look up the keys of one side: if each is found in
            // the other with an equal value, no key is left over there.
            if (plist_dict_get_size(a) != plist_dict_get_size(b))
                return false;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(a, &iter);
            bool same = true;
            while (same) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(a, iter, &key, &item);
                // The end of the iteration shows as a null key or item; `same` is then still true.
                if (key == nullptr || item == nullptr) {
                    std::free(key);
                    break;
                }
                same = Equal(item, plist_dict_get_item(b, key));
                std::free(key);
            }
            std::free(iter);
            return same;
        }
        case PLIST_NONE:
            return true;
    }
    // Reached by node types that have no case above, which therefore compare as different.
    return false;
}

std::optional<DefaultsValue> ToValue(plist_t node) {
    if (node == nullptr)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return DefaultsValue(value != 0);
        }
        case PLIST_UINT: {
            // This libplist keeps integers unsigned; negative numbers round-trip as two's
            // complement.
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // The bits are kept, so all ones read as -1, and a stored number from 2^63 upwards
            // comes out negative.
            return DefaultsValue(static_cast<int64_t>(value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return DefaultsValue(value);
        }
        case PLIST_STRING:
            if (auto text = StringOf(node))
                return DefaultsValue(*text);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<std::string> StringOf(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(node, &text);
    if (text == nullptr)
        return std::nullopt;
    std::string result(text);
    std::free(text);
    return result;
}

// The caller owns the new node until it is freed or handed to a container.
plist_t FromValue(const DefaultsValue& value) {
    if (const bool* b = std::get_if<bool>(&value))
        return plist_new_bool(*b ? 1 : 0);
    if (const int64_t* i = std::get_if<int64_t>(&value)) {
        return plist_new_uint(static_cast<uint64_t>(*i));
    }
    if (const double* d = std::get_if<double>(&value))
        return plist_new_real(*d);
    // std::get throws for an alternative not handled above, so a new kind of DefaultsValue needs a
    // branch of its own.
    return plist_new_string(std::get<std::string>(value).c_str());
}

}  // namespace exhibra::platform::plist
