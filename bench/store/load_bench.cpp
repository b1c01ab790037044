// Loading a large record file against its physical limit in the same run: reading the same file
// into memory and walking it with a bare xmlTextReader; and reading it and counting the push
// parser's bare events, the floor under any reader built on libxml2. The three take turns in
// every round: the best of each, and the median of the rounds' ratios with the lowest and highest.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "app/data/data_store.h"
#include "app/data/offline_data.h"
#include "app/data/texts.h"
#include "common/bare_xml.h"
#include "common/timing.h"
#include "core/log.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using namespace exhibra;

namespace {

constexpr int kGroups = 500;
constexpr int kEntriesPerGroup = 100;
// A round takes about a third of a second and the machine is shared: many rounds.
constexpr int kRounds = 31;

app::data::OfflineData LargeRecord() {
    app::data::OfflineData record;
    record.Timestamp = *core::DateTime::FromParts(2026, 12, 1, 8, 30, 0);
    for (int g = 0; g < kGroups; ++g) {
        service::FileGroup group;
        group.GroupKey = g;
        group.GroupSubKey = 1;
        group.Title = "Gallery room " + std::to_string(g);
        for (int e = 0; e < kEntriesPerGroup; ++e) {
            service::FileEntry entry;
            entry.FileKey = g * kEntriesPerGroup + e;
            entry.FileSubKey = 1;
            entry.Title = "Exhibit " + std::to_string(entry.FileKey) + " & friends";
            entry.Description = "A short description of the exhibit, with <b>some</b> markup.";
            entry.Url = "https://media.example.org/rooms/" + std::to_string(g) + "/item-" +
                        std::to_string(e) + ".jpg";
            group.Files.push_back(std::move(entry));
        }
        record.Groups->push_back(std::move(group));
    }
    return record;
}

// One read of the whole file into a buffer of its size.
std::string ReadWhole(const fs::path& path) {
    std::string bytes(fs::file_size(path), '\0');
    std::FILE* file = std::fopen(path.c_str(), "rb");
    const size_t read = file != nullptr ? std::fread(bytes.data(), 1, bytes.size(), file) : 0;
    if (file != nullptr)
        std::fclose(file);
    if (read != bytes.size())
        throw std::runtime_error("cannot read the record file");
    return bytes;
}

}  // namespace

int main() {
    const fs::path documents =
        fs::temp_directory_path() / ("exhibra-bench-load-" + std::to_string(::getpid()));
    fs::create_directories(documents);
    platform::SetDocumentsFolder(documents);
    core::SetLogSink([](std::string_view) {});
    {
        app::data::DataStore store("http://127.0.0.1:9");
        const app::data::OfflineData record = LargeRecord();
        store.Save(app::data::texts::DataFileName, &record);
        const fs::path file = store.Folder() / app::data::texts::DataFileName;
        std::printf("record file: %d entries, %.1f MB\n", kGroups * kEntriesPerGroup,
                    static_cast<double>(fs::file_size(file)) / 1e6);

        const auto load = [&] {
            const auto loaded = store.LoadFile(app::data::texts::DataFileName);
            if (!loaded || loaded->Groups->size() != kGroups)
                throw std::runtime_error("load failed");
        };
        const auto walk = [&] { bench::BareReaderWalk(ReadWhole(file)); };
        const auto events = [&] { bench::BareEventParse(ReadWhole(file)); };
        const auto times = bench::TimeRounds(
            kRounds, {[&] { return bench::TimeMs(walk); }, [&] { return bench::TimeMs(load); },
                      [&] { return bench::TimeMs(events); }});
        bench::ReportBoth("LoadFile", "file read + bare xmlTextReader walk",
                          bench::PairOf(times, 1, 0));
        bench::ReportBoth("LoadFile", "file read + bare push-parser events",
                          bench::PairOf(times, 1, 2));
    }
    core::SetLogSink({});
    fs::remove_all(documents);
    return 0;
}
