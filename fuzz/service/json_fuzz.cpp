// Fuzzes the reading of JSON records: what reads must write and read back to the same record,
// and reading takes memory in proportion to the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "allocation_meter.h"
#include "service/json_records.h"

namespace {

using namespace exhibra::service;

template <typename Record>
void Read(std::string_view text) {
    try {
        std::optional<Record> record;
        // The text, one token of it and the record: a few times the text at most, whatever its
        // shape.
        exhibra::fuzzing::WithinProportion(text.size(), 4, 16 * 1024,
                                           [&] { record = ReadJson<Record>(text); });
        if (!record)
            return;
        const auto again = ReadJson<Record>(WriteJson(*record));
        if (!again || !(*again == *record))
            std::abort();
    } catch (const JsonRecordError&) {
        // The one failure a reader may raise.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Read<PostValueBody>(text);
    Read<FirstThreeFieldRecord>(text);
    Read<FiveFieldRecord>(text);
    Read<ElevenFieldRecord>(text);
    Read<WideRecord>(text);
    return 0;
}
