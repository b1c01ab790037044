/*
 * Renders the entry, group and catalog pages from models built in the tests and checks them in two
 * ways. Short pages are compared whole with the text constants joined in order, while longer ones
 * go through ParsedPage and XPath, which shows values with their character references decoded. The
 * group page also reports on files on disk, so its fixture points the Documents folder at a
 * temporary directory for the length of a test. Entry URLs that are not valid absolute URIs must
 * make generation throw.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/data/store_folder.h"
#include "app/templates/file_entry_page.h"
#include "app/templates/file_group_page.h"
#include "app/templates/group_catalog_page.h"
#include "app/templates/texts.h"
#include "html_check.h"
#include "platform/paths.h"

namespace exhibra::app::templates {
namespace {

namespace fs = std::filesystem;
using testing::ParsedPage;
using namespace std::string_literals;

// Takes views so that constants, literals and strings can be mixed in one list; they only have to
// live until the call returns, as the result is a copy.
std::string Cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (auto piece : pieces)
        out += piece;
    return out;
}

service::FileEntry Entry(std::string url, std::string title = "T", std::string description = "") {
    service::FileEntry entry;
    entry.Url = std::move(url);
    entry.Title = std::move(title);
    entry.Description = std::move(description);
    return entry;
}

// An empty optional stands for a page without a model, which is a different case from an entry
// with empty fields.
std::string EntryPage(std::optional<service::FileEntry> entry) {
    FileEntryPage page;
    page.SetModel(std::move(entry));
    return page.GenerateString();
}

void ExpectParses(const std::string& html) {
    ParsedPage parsed(html);
    // The leading colons are needed: inside this namespace, plain testing means the nested
    // namespace that holds ParsedPage, not GoogleTest's. The page is added to the message so that
    // a parser error can be placed.
    EXPECT_TRUE(parsed.Errors().empty()) << ::testing::PrintToString(parsed.Errors()) << html;
}

TEST(FileEntryPage, NoModelWritesHeadMissingAndTail) {
    const std::string html = EntryPage(std::nullopt);
    EXPECT_EQ(html, Cat({texts::EntryPageHead, texts::EntryMissing, texts::EntryPageTail}));
    ExpectParses(html);
}

struct EntryCase {
    const char* name;
    std::string url;
    std::string title;
    std::string description;
    // The media element's tag and its src as the browser sees it; empty for no element.
    std::string media;
    std::string src;
    // Substring of the raw page, to see what the encoding wrote.
    std::string raw;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.name;
}

class FileEntryPageCases : public ::testing::TestWithParam<EntryCase> {};

TEST_P(FileEntryPageCases, RendersTitleMediaAndDescription) {
    const EntryCase& c = GetParam();
    const std::string html = EntryPage(Entry(c.url, c.title, c.description));
    ParsedPage parsed(html);
    // Ends the case here, since queries on a page with parser errors would only add misleading
    // failures.
    ASSERT_TRUE(parsed.Errors().empty()) << ::testing::PrintToString(parsed.Errors()) << html;

    // The parser has decoded the references, so the title must come back exactly as given. An
    // empty title still gives one empty string, because the heading is there, and not an empty
    // list.
    EXPECT_EQ(parsed.Values("//h1"), std::vector<std::string>{c.title});
    const std::string description = "//div[@class='description']";
    // The description's element is expected even when the description is empty.
    EXPECT_EQ(parsed.Count(description), 1);
    // Adding the two counts also rules out a second element of the other kind.
    EXPECT_EQ(parsed.Count("//img") + parsed.Count("//video"), c.media.empty() ? 0 : 1);
    if (!c.media.empty()) {
        EXPECT_EQ(parsed.Values("//" + c.media + "/@src"), std::vector<std::string>{c.src});
    }
    EXPECT_NE(html.find(c.raw), std::string::npos) << html;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileEntryPageCases,
    ::testing::Values(
        EntryCase{"TitleCharactersEncoded", "http://h/a.txt", "1 < 2 & \"3\" 'q'", "", "", "",
                  "<h1>1 &lt; 2 &amp; &quot;3&quot; &#39;q&#39;</h1>"},
        EntryCase{"EAcuteAsDecimalReference", "http://h/a", "Caf\xC3\xA9", "", "", "",
                  "<h1>Caf&#233;</h1>"},
        EntryCase{"DescriptionMarkupTakesEffect", "http://h/a", "T", "plain <b>bold</b>", "", "",
                  "plain <b>bold</b>"},
        EntryCase{"FirstKind", "http://h/media/photo.jpg?v=2#top", "T", "", "img",
                  "OfflineStore/photo.jpg", " src=\"OfflineStore/photo.jpg\""},
        EntryCase{"FirstKindIgnoresCase", "http://h/PHOTO.JpEg", "T", "", "img",
                  "OfflineStore/PHOTO.JpEg", "OfflineStore/PHOTO.JpEg"},
        EntryCase{"SecondKindInCapitals", "https://h/v/clip.MP4", "T", "d", "video",
                  "OfflineStore/clip.MP4", " src=\"OfflineStore/clip.MP4\""},
        EntryCase{"AmpersandEncodedFolderNot", "http://h/a&b.png", "T", "", "img",
                  "OfflineStore/a&b.png", " src=\"OfflineStore/a&amp;b.png\""},
        // The name the store gives the copy, escaped again as one path segment, so that the
        // page refers to that copy whatever the name holds.
        EntryCase{"SpaceEscaped", "http://h/my%20photo.png", "T", "", "img",
                  "OfflineStore/my%20photo.png", " src=\"OfflineStore/my%20photo.png\""},
        EntryCase{"NumberSignEscaped", "http://h/a%23b.mp4", "T", "", "video",
                  "OfflineStore/a%23b.mp4", " src=\"OfflineStore/a%23b.mp4\""},
        EntryCase{"QuestionMarkEscaped", "http://h/why%3F.jpg", "T", "", "img",
                  "OfflineStore/why%3F.jpg", "OfflineStore/why%3F.jpg"},
        EntryCase{"PercentEscaped", "http://h/x%2541.png", "T", "", "img",
                  "OfflineStore/x%2541.png", "OfflineStore/x%2541.png"},
        EntryCase{"NonAsciiEscapedByteByByte", "http://h/caf%C3%A9.png", "T", "", "img",
                  "OfflineStore/caf%C3%A9.png", "OfflineStore/caf%C3%A9.png"},
        EntryCase{"UnknownExtension", "http://h/notes.pdf", "T", "d", "", "", "<h1>T</h1>"},
        EntryCase{"NoExtension", "http://h/media/clip", "T", "d", "", "", "<h1>T</h1>"},
        EntryCase{"NameEndsInDot", "http://h/clip.", "T", "d", "", "", "<h1>T</h1>"},
        EntryCase{"NoFileName", "http://h/media/", "T", "d", "", "", "<h1>T</h1>"},
        EntryCase{"RefusedFileName", "http://h/media/..%2Fx.jpg", "T", "d", "", "", "<h1>T</h1>"},
        EntryCase{"EmptyTitleAndDescription", "http://h/a", "", "", "", "", "<h1></h1>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileEntryPage, AttributeIsFolderPathThenName) {
    const std::string html = EntryPage(Entry("http://h/x.jpg"));
    // Searches the raw text, since a parsed query would not show how the attribute's pieces join
    // the element's start and end.
    EXPECT_NE(
        html.find(Cat({texts::FirstKindStart, texts::FileAttributePrefix, texts::FileFolderPath,
                       "x.jpg", texts::FileAttributeSuffix, texts::FirstKindEnd})),
        std::string::npos)
        << html;
}

// Resolves the page's src against the Documents folder's URL, as the engine does, and asks
// which file that is: it must be the copy the store made for the entry's URL.
TEST(FileEntryPage, SrcLeadsToTheStoredCopyWhateverItsNameHolds) {
    // These are names as they stand on disk, not URL text. "a%2Fb.png" holds a literal percent
    // sign, so it enters the URL as "a%252Fb.png" and decodes to a name without a slash.
    for (const std::string& name : {"a#b.png"s, "why?.jpg"s, "x%41.png"s, "my photo.png"s,
                                    "caf\xC3\xA9.png"s, "a&b;c.png"s, "100%.png"s, "a%2Fb.png"s}) {
        SCOPED_TRACE(name);
        // With no reserved characters allowed and FALSE for UTF-8, everything but unreserved ASCII
        // is escaped, which keeps the name within one path segment: "#" becomes "%23" and the two
        // bytes of the accented letter become "%C3%A9". GLib allocates the result, hence g_free as
        // the deleter here and below.
        std::unique_ptr<char, decltype(&g_free)> escaped(
            g_uri_escape_string(name.c_str(), nullptr, FALSE), &g_free);
        const std::string html = EntryPage(Entry("http://h/media/"s + escaped.get()));
        const auto src = ParsedPage(html).Values("//img/@src");
        // Guards the src[0] below, which would be out of range if no img had been written.
        ASSERT_EQ(src.size(), 1U) << html;
        std::unique_ptr<char, decltype(&g_free)> resolved(
            g_uri_resolve_relative("file:///docs/", src[0].c_str(), G_URI_FLAGS_NONE, nullptr),
            &g_free);
        ASSERT_NE(resolved, nullptr) << src[0];
        // Undoes the escaping once, giving the path a program would open, to be compared with the
        // original name byte for byte.
        std::unique_ptr<char, decltype(&g_free)> file(
            g_filename_from_uri(resolved.get(), nullptr, nullptr), &g_free);
        ASSERT_NE(file, nullptr) << resolved.get();
        EXPECT_EQ(file.get(), "/docs/OfflineStore/" + name);
    }
}

TEST(FileEntryPage, UrlThatIsNoAbsoluteUriFailsGeneration) {
    // The first three have no scheme. The last has one, but "%zz" is not a valid percent escape.
    for (const std::string& url : {""s, "media/x.jpg"s, "/x.jpg"s, "http://h/%zz.jpg"s}) {
        FileEntryPage page;
        page.SetModel(Entry(url));
        EXPECT_THROW(page.GenerateString(), std::invalid_argument) << url;
        // The failed run must not leave the page holding a writer.
        EXPECT_EQ(page.Writer(), nullptr);
    }
}

// Gives each test its own Documents folder with an empty store folder in place, so that what the
// page says about existing files depends only on what the test creates.
class FileGroupPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time in separate
        // processes from sharing a folder.
        documents_ = fs::temp_directory_path() /
                     ("exhibra-templates-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier, interrupted run with the same process id may have left, as a
        // stray file could change what the page reports.
        fs::remove_all(documents_);
        // Has to come before StoreFolder is called, so that the store folder is created for this
        // test's Documents folder and not for the one set before.
        platform::SetDocumentsFolder(documents_);
        fs::create_directories(data::StoreFolder());
    }
    void TearDown() override {
        // The setting outlives the fixture, so it is reset to an empty path; later tests would
        // otherwise go on using a folder that is about to be removed.
        platform::SetDocumentsFolder({});
        fs::remove_all(documents_);
    }
    static std::string Generate(std::optional<service::FileGroup> group) {
        FileGroupPage page;
        page.SetModel(std::move(group));
        return page.GenerateString();
    }

    fs::path documents_;
};

TEST_F(FileGroupPageTest, NoModelWritesNoFiles) {
    const std::string html = Generate(std::nullopt);
    // Without a group there is no title between head and intro, and the text about missing files
    // stands in for the whole list.
    EXPECT_EQ(html, Cat({texts::GroupPageHead, texts::GroupPageIntro, texts::GroupNoFiles,
                         texts::GroupPageTail}));
    ExpectParses(html);
}

TEST_F(FileGroupPageTest, EmptyListWritesListStartAndEndOnly) {
    service::FileGroup group;
    group.Title = "Hall <A>";
    const std::string html = Generate(group);
    // A group with an empty list is not treated like no group: the list is opened and closed with
    // nothing in it, and GroupNoFiles does not appear.
    EXPECT_EQ(html, Cat({texts::GroupPageHead, "Hall &lt;A&gt;", texts::GroupPageIntro,
                         texts::GroupListStart, texts::GroupListEnd, texts::GroupPageTail}));
    ExpectParses(html);
}

TEST_F(FileGroupPageTest, EntriesShowFactsAndMediaOfTheStoredCopies) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // page is generated. Its content plays no part, only its existence.
    std::ofstream(data::StoreFolder() / "kept.jpg") << "jpeg";
    // A file directly in Documents is not a copy of the store.
    std::ofstream(documents_ / "clip.mp4") << "mp4";
    service::FileGroup group;
    group.Title = "G";
    // The three entries cover a stored copy, a file that exists only in the wrong folder, and a
    // name without an extension.
    group.Files = {Entry("http://h/kept.jpg", "Kept"), Entry("http://h/v/clip.mp4", "Clip & co"),
                   Entry("http://h/readme", "Text")};
    const std::string html = Generate(group);
    ParsedPage parsed(html);
    ASSERT_TRUE(parsed.Errors().empty()) << ::testing::PrintToString(parsed.Errors()) << html;

    EXPECT_EQ(parsed.Values("//li/h2"), (std::vector<std::string>{"Kept", "Clip & co", "Text"}));
    // Builds the full text expected in one entry's paragraph, where each value directly follows
    // its label.
    const auto info = [](std::string_view name, std::string_view ext, bool exists) {
        return Cat({texts::FileInfoNameLabel, name, texts::FileInfoExtensionLabel, ext,
                    texts::FileInfoExistsLabel, exists ? texts::TrueText : texts::FalseText});
    };
    // The extension keeps its dot and is empty for "readme". "clip.mp4" must be reported as not
    // existing, although a file of that name lies one folder up.
    EXPECT_EQ(parsed.Values("//li/p"), (std::vector<std::string>{info("kept.jpg", ".jpg", true),
                                                                 info("clip.mp4", ".mp4", false),
                                                                 info("readme", "", false)}));
    EXPECT_EQ(parsed.Values("//li[1]//img/@src"),
              std::vector<std::string>{Cat({texts::FileFolderPath, "kept.jpg"})});
    // The media element depends on the name alone: "clip.mp4" has no stored copy, yet its video is
    // written with the usual src.
    EXPECT_EQ(parsed.Values("//li[2]//video/@src"),
              std::vector<std::string>{Cat({texts::FileFolderPath, "clip.mp4"})});
    EXPECT_EQ(parsed.Count("//li[3]//img") + parsed.Count("//li[3]//video"), 0);
}

TEST_F(FileGroupPageTest, EntryUrlThatIsNoAbsoluteUriFailsGeneration) {
    service::FileGroup group;
    // The valid entry comes first to show that one bad URL fails the whole page, even after other
    // entries could be written.
    group.Files = {Entry("http://h/a.jpg"), Entry("a.jpg")};
    EXPECT_THROW(Generate(group), std::invalid_argument);
}

service::GroupCatalog Catalog(std::string name, int32_t number,
                              std::optional<std::vector<service::GroupReference>> references) {
    service::GroupCatalog catalog;
    catalog.Name = std::move(name);
    catalog.Number = number;
    catalog.References = std::move(references);
    return catalog;
}

service::GroupReference Reference(int32_t key, int32_t sub_key, std::string name) {
    service::GroupReference reference;
    reference.GroupKey = key;
    reference.GroupSubKey = sub_key;
    reference.Name = std::move(name);
    return reference;
}

std::string CatalogPage(std::optional<std::vector<service::GroupCatalog>> catalogs) {
    GroupCatalogPage page;
    page.SetModel(std::move(catalogs));
    return page.GenerateString();
}

TEST(GroupCatalogPage, NoModelWritesHeadAndTail) {
    const std::string html = CatalogPage(std::nullopt);
    EXPECT_EQ(html, Cat({texts::CatalogPageHead, texts::CatalogPageTail}));
    ExpectParses(html);
}

TEST(GroupCatalogPage, CatalogWithoutReferencesIsOneLine) {
    using References = std::optional<std::vector<service::GroupReference>>;
    // The first value is no list at all and the second is a list that is present but empty; both
    // must give the same page.
    for (const References& references : {References(), References(std::in_place)}) {
        const std::string html = CatalogPage(std::vector{Catalog("Hall", 3, references)});
        EXPECT_EQ(html, Cat({texts::CatalogPageHead, texts::CatalogListStart, texts::CatalogStart,
                             "Hall", texts::CatalogNumberSeparator, "3", texts::CatalogLineEnd,
                             texts::CatalogEnd, texts::CatalogListEnd, texts::CatalogPageTail}));
        ExpectParses(html);
    }
}

TEST(GroupCatalogPage, ReferencesLinkToTheirGroups) {
    // Negative and zero numbers, an empty name and markup characters are mixed in, so that the
    // checks below cover signs and encoding as well as the plain case.
    const std::string html = CatalogPage(std::vector{
        Catalog("East & West", -1, std::vector{Reference(1, 2, "Maps"), Reference(-5, 0, "<Old>")}),
        Catalog("", 0, std::nullopt)});
    ParsedPage parsed(html);
    ASSERT_TRUE(parsed.Errors().empty()) << ::testing::PrintToString(parsed.Errors()) << html;
    // The index applies within each li, so every catalog gives one value: its first text node,
    // which holds the name and number that stand before any links. The second catalog has an empty
    // name, so its text starts with the separator.
    EXPECT_EQ(parsed.Values("//li/text()[1]"),
              (std::vector<std::string>{Cat({"East & West", texts::CatalogNumberSeparator, "-1"}),
                                        Cat({texts::CatalogNumberSeparator, "0"})}));
    // The link holds the group key first and the sub key second, so Reference(1, 2, ...) gives
    // "1", the separator and "2"; swapped keys would lead to another group.
    EXPECT_EQ(parsed.Values("//li[1]/a/@href"),
              (std::vector<std::string>{
                  Cat({texts::ReferenceLinkStart, "1", texts::ReferenceKeySeparator, "2"}),
                  Cat({texts::ReferenceLinkStart, "-5", texts::ReferenceKeySeparator, "0"})}));
    // "<Old>" coming back as text shows that names are encoded; written raw, it would have been
    // parsed as a tag and the link's text would be empty.
    EXPECT_EQ(parsed.Values("//li[1]/a"), (std::vector<std::string>{"Maps", "<Old>"}));
    EXPECT_EQ(parsed.Count("//li[2]/a"), 0);
}

}  // namespace
}  // namespace exhibra::app::templates
