// Fuzzes the reading of the offline record file: what reads must write and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/data/offline_data.h"
#include "core/log.h"
#include "core/xml_reader.h"

using namespace exhibra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Skipped children are logged; the lines are of no use here.
    static const bool quiet = [] {
        core::SetLogSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        // The first write may drop what the file cannot carry (a timestamp's fraction); from
        // then on a write and a read change nothing.
        const std::string written =
            app::data::WriteRecordDocument(app::data::ReadRecordDocument(std::string(bytes)));
        const app::data::OfflineData again = app::data::ReadRecordDocument(written);
        if (app::data::WriteRecordDocument(again) != written)
            std::abort();
    } catch (const core::XmlMalformedError&) {
        // The one failure a read may raise.
    }
    return 0;
}
