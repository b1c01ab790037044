/*
 * Checks how an offline record is judged valid, written to XML and read back. Most tests build a
 * record or a document from small string helpers, pass it through WriteRecordDocument or
 * ReadRecordDocument, and compare the result. Two kinds of bad input are kept apart: a well-formed
 * document with unreadable elements still gives a record and logs each failure, while a document
 * that is not well formed makes the whole read throw.
 */
#include <gtest/gtest.h>

#include "app/data/offline_data.h"
#include "app/data/texts.h"
#include "core/log.h"
#include "service/texts.h"
#include "test_support.h"

namespace exhibra::app::data {
namespace {

using namespace testing;
using core::DateTime;
namespace st = service::texts;

// Each step changes one condition from a state already checked, so a failure points to one rule:
// the timestamp must be neither the minimum nor the maximum, and the groups must be present and
// not empty.
TEST(OfflineData, Validity) {
    const DateTime some = *DateTime::FromParts(2026, 1, 2, 3, 4, 5);
    OfflineData record;
    EXPECT_FALSE(record.IsValid()) << "minimum timestamp";
    record.Timestamp = some;
    EXPECT_FALSE(record.IsValid()) << "no groups";
    record.Groups->push_back(service::FileGroup{});
    EXPECT_TRUE(record.IsValid());
    // The maximum is rejected even when it carries the kind Local.
    record.Timestamp = DateTime(DateTime::MaxValue().Ticks(), core::DateTimeKind::Local);
    EXPECT_FALSE(record.IsValid()) << "maximum timestamp";
    record.Timestamp = some;
    // The timestamp is put back to a good value first, so only the missing groups can make the
    // record invalid here.
    record.Groups.reset();
    EXPECT_FALSE(record.IsValid()) << "groups absent after a failed fetch";
}

// Fills the record with values that are easy to lose on the way through XML: a negative sub key,
// characters that need escaping, UTF-8 bytes beyond ASCII, a group without files, and a catalog
// left at its defaults except for the name.
OfflineData FullRecord() {
    service::GroupCatalog hall;
    hall.Id = 4;
    hall.Name = "Hall";
    hall.Number = 3;
    service::GroupReference reference;
    reference.GroupKey = 1;
    reference.GroupSubKey = -2;
    reference.Name = "Maps";
    hall.References->push_back(reference);
    service::GroupCatalog empty;
    empty.Name = "Empty";

    OfflineData record = Record({Group(1, -2,
                                       {Entry(10, 1, "http://h/a.jpg", "A & <b>"),
                                        Entry(11, 2, "http://h/b.mp4", "Caf\xC3\xA9")},
                                       "First"),
                                 Group(5, 6, {}, "Second")});
    record.Catalogs = {hall, empty};
    return record;
}

TEST(OfflineData, RoundTripKeepsEverythingInOrder) {
    const OfflineData record = FullRecord();
    const std::string bytes = WriteRecordDocument(record);
    EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
        << bytes;
    // Holds for the whole document only because none of the texts in FullRecord contains a line
    // break itself.
    EXPECT_EQ(bytes.find('\n'), std::string::npos) << "no indentation, no line breaks";
    // The root holds the timestamp, then the catalogs, then the groups.
    const auto at = [&bytes](std::string_view element) {
        // Finds the first start tag of that exact name without attributes; the closing bracket
        // keeps a longer name with the same beginning from matching.
        return bytes.find("<" + std::string(element) + ">");
    };
    EXPECT_LT(at(texts::DataRootElement), at(texts::TimestampElement));
    EXPECT_LT(at(texts::TimestampElement), at(texts::CatalogListElement));
    EXPECT_LT(at(texts::CatalogListElement), at(texts::GroupListElement));

    const OfflineData back = ReadRecordDocument(bytes);
    // Full equality is possible because Record's default timestamp has whole seconds; a fraction
    // would not survive, as the next test shows.
    EXPECT_EQ(back, record);
    EXPECT_EQ(back.Timestamp.Kind(), core::DateTimeKind::Local);
}

TEST(OfflineData, TimestampLosesItsFraction) {
    // The 1234567 ticks come to less than a second, so 07:08:09 and a fraction is read back as
    // exactly 07:08:09.
    OfflineData record = Record({}, DateTime::FromParts(2026, 5, 6, 7, 8, 9)->AddTicks(1234567));
    const OfflineData back = ReadRecordDocument(WriteRecordDocument(record));
    EXPECT_EQ(back.Timestamp, *DateTime::FromParts(2026, 5, 6, 7, 8, 9));
}

TEST(OfflineData, EmptyRecordWritesTheTimestampAlone) {
    OfflineData record;
    record.Timestamp = *DateTime::FromParts(2026, 5, 6, 7, 8, 9);
    const std::string bytes = WriteRecordDocument(record);
    const std::string root(texts::DataRootElement);
    const std::string stamp(texts::TimestampElement);
    // The timestamp must follow the root's start tag directly and the root must close right after
    // it, so empty catalogs and groups leave no list elements behind, not even empty ones.
    EXPECT_TRUE(bytes.ends_with("<" + root + "><" + stamp + ">" +
                                core::FormatGeneral(record.Timestamp) + "</" + stamp + "></" +
                                root + ">"))
        << bytes;
    EXPECT_EQ(ReadRecordDocument(bytes), record);
}

struct ReadCase {
    const char* name;
    std::string document;
    // Group titles read, in order, and log lines of element failures.
    std::vector<std::string> titles;
    // False means the timestamp stayed at DateTime::MinValue().
    bool has_timestamp;
    // The sum over record, group and catalog failures; a case does not tell which kind was logged.
    int failures;
};

// GoogleTest finds this through the namespace of ReadCase and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

// The content goes in unescaped, which lets calls nest to build a tree; plain text passed here
// must already be valid XML.
std::string E(std::string_view name, const std::string& content) {
    return "<" + std::string(name) + ">" + content + "</" + std::string(name) + ">";
}
// The extra markup lands after the title, inside the same group item.
std::string GroupItem(const std::string& title, const std::string& extra = "") {
    return E(texts::GroupItemElement, E(st::kGroupTitleElement, title) + extra);
}
std::string Stamp() {
    return E(texts::TimestampElement, core::FormatGeneral(*DateTime::FromParts(2026, 1, 1, 9)));
}
// Puts a byte order mark, a declaration, a comment and a line break before the root, so the reader
// has to get past all of them.
std::string Root(const std::string& content) {
    return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- c -->\n" +
           E(texts::DataRootElement, content);
}

class RecordFileReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RecordFileReading, ReadsWhatItCan) {
    const ReadCase& c = GetParam();
    // Must exist before the read, since the failures counted below are logged during it.
    core::LogCapture log;
    const OfflineData record = ReadRecordDocument(c.document);
    std::vector<std::string> titles;
    // Dereferencing without a check relies on a read that returns leaving Groups present, even for
    // an empty root.
    for (const auto& group : *record.Groups)
        titles.push_back(group.Title);
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(record.Timestamp != DateTime::MinValue(), c.has_timestamp);
    const int failures = log.Count(texts::ReadRecordFailedPrefix) +
                         log.Count(texts::ReadGroupFailedPrefix) +
                         log.Count(texts::ReadCatalogFailedPrefix);
    EXPECT_EQ(failures, c.failures) << ::testing::PrintToString(log.Lines());
}

// The last case shows the recovery: Wrapper stands where a group item belongs and holds an
// element, so it costs one logged failure, yet the reader goes on into it and finds "inner", then
// "g2" after it. An empty stray element, as in OtherElementsSkippedAtEveryLevel, logs nothing. The
// names become test name suffixes, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFileReading,
    ::testing::Values(
        ReadCase{"EmptyRoot",
                 "<?xml version=\"1.0\"?><" + std::string(texts::DataRootElement) + "/>",
                 {},
                 false,
                 0},
        ReadCase{"EmptyGroupListThenMore",
                 Root("<" + std::string(texts::GroupListElement) + "/>" + Stamp() +
                      E(texts::GroupListElement, GroupItem("g1"))),
                 {"g1"},
                 true,
                 0},
        ReadCase{"SecondGroupListAppends",
                 Root(E(texts::GroupListElement, GroupItem("g1")) + Stamp() +
                      E(texts::GroupListElement, GroupItem("g2") + GroupItem("g3"))),
                 {"g1", "g2", "g3"},
                 true,
                 0},
        ReadCase{"OtherElementsSkippedAtEveryLevel",
                 Root("<Extra>x</Extra>" + Stamp() +
                      E(texts::GroupListElement,
                        "<Stray/>" + GroupItem("g1", "<Unknown>u</Unknown>" +
                                                         E(st::kFilesElement,
                                                           "<Odd>o</Odd>" + E(st::kFileElement,
                                                                              "<Huh>h</Huh>")))) +
                      "<More a='1'>y</More>"),
                 {"g1"},
                 true,
                 0},
        ReadCase{
            "OtherRootName",
            "<Anything>" + Stamp() + E(texts::GroupListElement, GroupItem("g1")) + "</Anything>",
            {"g1"},
            true,
            0},
        ReadCase{"TimestampThatDoesNotParse",
                 Root(E(texts::TimestampElement, "yesterday at noon") +
                      E(texts::GroupListElement, GroupItem("g1"))),
                 {"g1"},
                 false,
                 1},
        ReadCase{"ElementWithChildrenIsLoggedAndItsChildrenVisited",
                 Root(Stamp() + E(texts::GroupListElement, "<Wrapper>" + GroupItem("inner") +
                                                               "</Wrapper>" + GroupItem("g2"))),
                 {"inner", "g2"},
                 true,
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A second catalog list adds to the first instead of replacing it, and the unknown empty element
// behind c2 adds no catalog.
TEST(OfflineData, CatalogsReadInOrderAndAppend) {
    const std::string catalogs =
        E(texts::CatalogListElement, E(texts::CatalogItemElement, E(st::kNameElement, "c1")));
    const OfflineData record = ReadRecordDocument(
        Root(catalogs + Stamp() +
             E(texts::CatalogListElement,
               E(texts::CatalogItemElement, E(st::kNameElement, "c2")) + "<x/>")));
    // Stops the test on a wrong size, because the lines below index both elements.
    ASSERT_EQ(record.Catalogs.size(), 2u);
    EXPECT_EQ(record.Catalogs[0].Name, "c1");
    EXPECT_EQ(record.Catalogs[1].Name, "c2");
}

// Many small nodes: a reader that stops early parses only the first of them.
std::string Comments(int count) {
    // Each empty comment takes 7 bytes, so the 30,000 used below put 210,000 bytes between the
    // record and the fault.
    std::string all;
    for (int i = 0; i < count; ++i)
        all += "<!---->";
    return all;
}

// The faults are a document cut short, a wrong end tag, text without markup, and a second root
// element. The cut at 120 bytes, 52 of them taken by what Root puts before its root element, must
// fall before the document's end, or that case would be well formed. The plain text is wrapped in
// std::string because all items of the braced list must have one type.
TEST(OfflineData, MalformedDocumentFailsTheWholeRead) {
    for (const std::string& document :
         {Root(Stamp() + E(texts::GroupListElement, GroupItem("g1"))).substr(0, 120),
          Root(Stamp() + "<" + std::string(texts::GroupListElement) + "><" +
               std::string(texts::GroupItemElement) + "></Wrong>"),
          std::string("not xml at all"),
          // A fault after the record, however far.
          Root(Stamp()) + Comments(30'000) + "<" + std::string(texts::DataRootElement) + "/>"}) {
        // Even the last document throws, although its first root is complete and readable: no
        // partial record is returned. The message is cut to 200 characters because that document
        // is so long.
        EXPECT_THROW(ReadRecordDocument(document), core::XmlMalformedError)
            << document.substr(0, 200);
    }
}

}  // namespace
}  // namespace exhibra::app::data
