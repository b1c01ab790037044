/*
 * Checks how catalog records are written as XML, read back and copied. Expected text and most
 * input documents are built from the same element-name constants, so the tests fix structure and
 * order while the names stay in one place. Writing is compared as exact text; reading mostly
 * starts from a default record, and the result is compared as a whole, so a field changed by
 * mistake fails the case too. The reading cases draw one line: bad values and foreign elements are
 * tolerated, but XML that is not well formed fails the whole read. Each test builds its own
 * records, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/xml_reader.h"
#include "record_xml.h"
#include "service/catalog_records.h"
#include "service/file_records.h"
#include "service/keyed_record.h"
#include "service/texts.h"
#include "service/xml_documents.h"

namespace exhibra::service {
namespace {

namespace t = texts;
using testing::El;
using testing::Wrap;
using testing::WriteRecord;

// Takes the key before the sub key, while the XML of an entry has them the other way round.
// ExtraValue is no parameter: it stays at its default, which is also what an entry read from XML
// has.
FileEntry Entry(int32_t key, int32_t sub_key, std::string title, std::string description = "",
                std::string url = "") {
    FileEntry entry;
    entry.FileKey = key;
    entry.FileSubKey = sub_key;
    entry.Title = std::move(title);
    entry.Description = std::move(description);
    entry.Url = std::move(url);
    return entry;
}

// Sets just the three fields that are written to XML. The flags and ExtraValue keep their
// defaults, so the result can stand for a reference that was read back.
GroupReference Reference(int32_t key, int32_t sub_key, std::string name) {
    GroupReference reference;
    reference.GroupKey = key;
    reference.GroupSubKey = sub_key;
    reference.Name = std::move(name);
    return reference;
}

// ---- writing -------------------------------------------------------------------------------

TEST(XmlRecordWrite, NewRecordsWriteTheirDefaultsInTheFixedOrder) {
    // Compares complete strings, so a missing default, an additional element or a changed order
    // fails. Zero numbers and empty texts are written as elements, but the empty lists of
    // FileGroup and GroupCatalog leave no trace in the expected text.
    struct Case {
        const char* record;
        std::string written;
        std::string expected;
    };
    const Case cases[] = {
        {"FileGroup", WriteRecord(FileGroup{}),
         Wrap("R", El(t::kGroupKeyElement, "0") + El(t::kGroupSubKeyElement, "0") +
                       El(t::kGroupTitleElement, ""))},
        {"FileEntry", WriteRecord(FileEntry{}),
         Wrap("R", El(t::kUrlElement, "") + El(t::kDescriptionElement, "") +
                       El(t::kFileSubKeyElement, "0") + El(t::kFileKeyElement, "0") +
                       El(t::kFileTitleElement, ""))},
        {"KeyedRecord", WriteRecord(KeyedRecord{}),
         Wrap("R", El(t::kIdElement, "") + El(t::kSecondValueElement, "") +
                       El(t::kFirstValueElement, ""))},
        {"GroupCatalog", WriteRecord(GroupCatalog{}),
         Wrap("R", El(t::kInfoTextElement, "") + El(t::kIdElement, "0") + El(t::kNameElement, "") +
                       El(t::kExtraTextElement, "") + El(t::kNumberElement, "0"))},
        {"GroupReference", WriteRecord(GroupReference{}),
         Wrap("R", El(t::kGroupKeyElement, "0") + El(t::kGroupSubKeyElement, "0") +
                       El(t::kNameElement, ""))},
    };
    // The record name is printed on failure because the loop reports the same source line for each
    // case.
    for (const Case& c : cases)
        EXPECT_EQ(c.written, c.expected) << c.record;
}

// An empty container element is not written for a list without items, so a reader of the XML
// cannot tell an empty list from an absent one.
TEST(XmlRecordWrite, ListsAreWrittenInOrderAndAnEmptyOrAbsentListNotAtAll) {
    FileGroup group;
    group.GroupKey = -7;
    group.Files = {Entry(1, 2, "a"), Entry(3, 4, "b")};
    // The sub key comes before the key inside an entry, unlike in the group around it: Entry(1, 2,
    // "a") gives sub key 2, then key 1. The two entries follow each other directly, with no white
    // space between them.
    const std::string entries =
        Wrap(t::kFileElement, El(t::kUrlElement, "") + El(t::kDescriptionElement, "") +
                                  El(t::kFileSubKeyElement, "2") + El(t::kFileKeyElement, "1") +
                                  El(t::kFileTitleElement, "a")) +
        Wrap(t::kFileElement, El(t::kUrlElement, "") + El(t::kDescriptionElement, "") +
                                  El(t::kFileSubKeyElement, "4") + El(t::kFileKeyElement, "3") +
                                  El(t::kFileTitleElement, "b"));
    EXPECT_EQ(WriteRecord(group),
              Wrap("R", El(t::kGroupKeyElement, "-7") + El(t::kGroupSubKeyElement, "0") +
                            El(t::kGroupTitleElement, "") + Wrap(t::kFilesElement, entries)));

    GroupCatalog catalog;
    // A new catalog holds a list that is present but empty. Its text is kept to show that setting
    // the list to nullopt changes nothing in the output.
    const std::string bare = WriteRecord(catalog);
    catalog.References = std::nullopt;
    EXPECT_EQ(WriteRecord(catalog), bare);
    catalog.References = std::vector{Reference(5, 6, "x")};
    // Looks only for the references part, since the other fields and their order are fixed by the
    // defaults test above.
    EXPECT_NE(
        WriteRecord(catalog).find(Wrap(
            t::kReferencesElement, Wrap(t::kReferenceElement, El(t::kGroupKeyElement, "5") +
                                                                  El(t::kGroupSubKeyElement, "6") +
                                                                  El(t::kNameElement, "x")))),
        std::string::npos);
}

// ---- round trips ---------------------------------------------------------------------------

TEST(XmlRecordRoundTrip, ValuesSurviveInListOrderAndMemoryOnlyFieldsDoNot) {
    FileGroup group;
    // The two keys are the ends of the int32_t range. The minimum is written as a subtraction
    // because 2147483648 does not fit an int.
    group.GroupKey = -2147483647 - 1;
    group.GroupSubKey = 2147483647;
    // Mixes characters that XML must escape with UTF-8 sequences of two, three and four bytes;
    // both kinds must come back unchanged.
    group.Title = "Äpfel & <Birnen> \"ÿ\" 日本 🍐";
    // The URL holds an ampersand and a percent escape: the first must be escaped and restored, the
    // second left as it is. The other entry checks that spaces at the ends of a title and a line
    // break in a description are not trimmed or folded.
    group.Files = {Entry(-1, 0, "erste", "déjà vu", "http://h/a%20b.jpg?x=1&y=2"),
                   Entry(2, -3, "  spaced  ", "line\none", "")};
    group.Files[0].ExtraValue = 99;
    group.Files[1].ExtraValue = -5;

    // The group is written while ExtraValue is still 99 and -5, so a writer that let them through
    // would make the read entries differ from the zeroed ones.
    FileGroup read = DeserializeXml<FileGroup>(WriteRecord(group));
    for (FileEntry& entry : group.Files)
        entry.ExtraValue = 0;
    EXPECT_EQ(read, group);

    GroupCatalog catalog;
    catalog.Id = -4;
    catalog.Name = "Katalog ß";
    catalog.InfoText = "info";
    catalog.ExtraText = "mehr";
    catalog.Number = 12;
    catalog.References = std::vector{Reference(1, 2, "eins"), Reference(-3, 4, "zwei")};
    for (GroupReference& reference : *catalog.References) {
        reference.FirstFlag = true;
        reference.SecondFlag = true;
        reference.ExtraValue = 8;
    }
    const GroupCatalog read_catalog = DeserializeXml<GroupCatalog>(WriteRecord(catalog));
    // Rebuilding each reference from its three written fields drops the flags and ExtraValue set
    // above, leaving what the reader can know.
    for (GroupReference& reference : *catalog.References)
        reference = Reference(reference.GroupKey, reference.GroupSubKey, reference.Name);
    EXPECT_EQ(read_catalog, catalog);

    KeyedRecord keyed;
    keyed.Id = "42";
    keyed.FirstValue = "1.2.3";
    // The non-ASCII letter stays as it is: the record treats the address as plain text and does
    // not percent-encode it.
    keyed.SecondValue = "https://example.invalid/neu?ä=1";
    EXPECT_EQ(DeserializeXml<KeyedRecord>(WriteRecord(keyed)), keyed);
}

// The other round trips go through WriteRecord; this one drives the writer itself so that the
// document starts with an XML declaration. The root is called Doc to show that the reader does not
// depend on the root's name.
TEST(XmlRecordRoundTrip, TheWriterDeclarationIsReadPast) {
    FileGroup group;
    group.Title = "mit Erklärung";
    core::XmlWriter writer(true);
    writer.WriteStartElement("Doc");
    // WriteXml adds the fields to the element that is open at the time, so the caller has to start
    // one first.
    group.WriteXml(writer);
    EXPECT_EQ(DeserializeXml<FileGroup>(writer.Finish()), group);
}

// ---- reading -------------------------------------------------------------------------------

struct GroupCase {
    const char* what;
    std::string xml;
    std::function<void(FileGroup&)> expect;  // fills the expected group from the defaults
};

// The rule behind the cases: children are matched by name in whatever order they come, a number
// that does not parse leaves the field as it was, and unknown elements are passed over. Both "12x"
// and 99999999999, which is beyond int32_t, therefore leave a new group's keys at 0.
TEST(FileGroupRead, ChildrenAreReadByTheRecordRule) {
    const std::string entry_a = Wrap(t::kFileElement, El(t::kFileKeyElement, "1"));
    const std::string entry_b = Wrap(t::kFileElement, El(t::kFileKeyElement, "2"));
    const GroupCase cases[] = {
        {"empty group element", "<G/>", [](FileGroup&) {}},
        {"empty element with attributes and a prolog",
         "<?xml version=\"1.0\"?><!-- c --><G a=\"1\"/>", [](FileGroup&) {}},
        {"children in any order",
         Wrap("G", Wrap(t::kFilesElement, entry_a) + El(t::kGroupTitleElement, "T") +
                       El(t::kGroupSubKeyElement, "-3") + El(t::kGroupKeyElement, " +4 ")),
         [](FileGroup& g) {
             g.Files = {Entry(1, 0, "")};
             g.Title = "T";
             g.GroupSubKey = -3;
             // The text was " +4 ": white space around a number and a leading plus sign are
             // accepted.
             g.GroupKey = 4;
         }},
        {"a key that does not parse keeps the default and reading goes on",
         Wrap("G", El(t::kGroupKeyElement, "12x") + El(t::kGroupSubKeyElement, "99999999999") +
                       El(t::kGroupTitleElement, "still read")),
         [](FileGroup& g) { g.Title = "still read"; }},
        {"the last of a repeated field wins, a failing repeat keeps the earlier value",
         Wrap("G", El(t::kGroupKeyElement, "1") + El(t::kGroupKeyElement, "2") +
                       El(t::kGroupKeyElement, "x")),
         [](FileGroup& g) { g.GroupKey = 2; }},
        {"a text field holding elements is read through: its children count as ours",
         Wrap("G", Wrap(t::kGroupTitleElement, "lost" + El(t::kGroupKeyElement, "5") + "tail") +
                       El(t::kGroupSubKeyElement, "6")),
         [](FileGroup& g) {
             // The key 5 stood inside the title element. A field element with element children is
             // not taken as text, so the title stays empty, "lost" and "tail" are dropped, and the
             // nested key is applied to the group.
             g.GroupKey = 5;
             g.GroupSubKey = 6;
         }},
        {"unknown elements are dropped, simple or nested",
         Wrap("G",
              El("Other", "x") + Wrap("Deep", El("Inner", "y")) + El(t::kGroupKeyElement, "8")),
         [](FileGroup& g) { g.GroupKey = 8; }},
        {"an empty files container yields nothing and later children are read",
         Wrap("G", El(t::kFilesElement, "") + El(t::kGroupTitleElement, "after")),
         [](FileGroup& g) { g.Title = "after"; }},
        {"a second files container appends",
         Wrap("G", Wrap(t::kFilesElement, entry_a) + El(t::kGroupKeyElement, "3") +
                       Wrap(t::kFilesElement, entry_b)),
         [](FileGroup& g) {
             // The second container adds to the first one's items, in document order, even with
             // another field between them.
             g.Files = {Entry(1, 0, ""), Entry(2, 0, "")};
             g.GroupKey = 3;
         }},
        {"foreign elements between items are dropped and an item inside one is still found",
         Wrap("G", Wrap(t::kFilesElement, El("Note", "n") + entry_a + Wrap("Box", entry_b) +
                                              "text" + El(t::kFileElement, ""))),
         [](FileGroup& g) {
             // Three items result: the plain one, the one found inside the foreign Box element,
             // and a default entry for the empty item element. The note and the loose text give
             // nothing.
             g.Files = {Entry(1, 0, ""), Entry(2, 0, ""), FileEntry{}};
         }},
        {"an item with a bad number is still appended, that field at its default",
         Wrap("G", Wrap(t::kFilesElement, Wrap(t::kFileElement, El(t::kFileKeyElement, "no") +
                                                                    El(t::kFileSubKeyElement, "7") +
                                                                    El(t::kUrlElement, "u")))),
         [](FileGroup& g) { g.Files = {Entry(0, 7, "", "", "u")}; }},
        {"entry children in another order; titles go to their own record",
         Wrap("G", Wrap(t::kFilesElement,
                        Wrap(t::kFileElement,
                             El(t::kFileTitleElement, "ft") + El(t::kGroupTitleElement, "dropped") +
                                 El(t::kFileKeyElement, "1") + El(t::kDescriptionElement, "d") +
                                 El(t::kUrlElement, "u") + El(t::kFileSubKeyElement, "2")))),
         [](FileGroup& g) { g.Files = {Entry(1, 2, "ft", "d", "u")}; }},
        {"white space, comments and CDATA around children",
         "<G>\n  <!-- c -->\n  " + El(t::kGroupTitleElement, "<![CDATA[a<b]]>") + "\n  <?pi?>\n" +
             El(t::kGroupKeyElement, "\n 9 \n") + "\n</G>",
         [](FileGroup& g) {
             // The CDATA section gives its literal characters, so the less-than sign arrives
             // without an escape. The key 9 is surrounded by line breaks, which number parsing
             // ignores.
             g.Title = "a<b";
             g.GroupKey = 9;
         }},
    };
    for (const GroupCase& c : cases) {
        FileGroup expected;
        c.expect(expected);
        EXPECT_EQ(DeserializeXml<FileGroup>(c.xml), expected) << c.what << "\n" << c.xml;
    }
}

// DeserializeXml cannot show this, as it returns a new record. Calling ReadXml on a filled one
// shows that fields without an element keep their values and that items are appended to the
// existing list.
TEST(FileGroupRead, ReadsIntoTheRecordAsItStandsAndStopsAtItsOwnEndTag) {
    FileGroup group;
    group.GroupKey = 5;
    group.Title = "kept";
    group.Files = {Entry(1, 1, "old")};
    auto reader = core::XmlReader::FromMemory(
        "<List><G>" + Wrap(t::kFilesElement, Wrap(t::kFileElement, El(t::kFileKeyElement, "2"))) +
        "</G><Next/></List>");
    // The first call lands on List and the next on G, so reading begins at the record's own start
    // tag, deep in a larger document.
    reader.MoveToContent();
    reader.Read();
    group.ReadXml(reader);
    EXPECT_EQ(group.GroupKey, 5);
    EXPECT_EQ(group.Title, "kept");
    ASSERT_EQ(group.Files.size(), 2u);
    EXPECT_EQ(group.Files[1].FileKey, 2);
    // The reader must end just past the record's end tag, on the following sibling. A caller
    // reading records one after another relies on this: stopping earlier or later would repeat or
    // skip content.
    EXPECT_EQ(reader.Name(), "Next");
}

TEST(GroupCatalogRead, ChildrenAndReferencesAreReadByTheRules) {
    struct Case {
        const char* what;
        std::string xml;
        std::function<void(GroupCatalog&)> expect;
    };
    // The first reference has a key and a name, the second only a sub key, so the expected lists
    // show both which item came first and that missing fields stay at their defaults.
    const std::string ref_a =
        Wrap(t::kReferenceElement, El(t::kGroupKeyElement, "1") + El(t::kNameElement, "ra"));
    const std::string ref_b = Wrap(t::kReferenceElement, El(t::kGroupSubKeyElement, "2"));
    const Case cases[] = {
        {"empty catalog element", "<C/>", [](GroupCatalog&) {}},
        {"any order; a name inside a reference is the reference's",
         Wrap("C", El(t::kNumberElement, "3") + Wrap(t::kReferencesElement, ref_a) +
                       El(t::kNameElement, "cat") + El(t::kExtraTextElement, "e") +
                       El(t::kIdElement, "-1") + El(t::kInfoTextElement, "i")),
         [](GroupCatalog& c) {
             // Name occurs twice in this document, once in the reference and once in the catalog
             // itself. Each must reach its own record: "ra" the reference, "cat" the catalog.
             c.Number = 3;
             c.References = std::vector{Reference(1, 0, "ra")};
             c.Name = "cat";
             c.ExtraText = "e";
             c.Id = -1;
             c.InfoText = "i";
         }},
        {"an id that is no integer stays 0 and the rest is read",
         Wrap("C", El(t::kIdElement, "abc") + El(t::kNameElement, "n")),
         [](GroupCatalog& c) { c.Name = "n"; }},
        {"an empty references container, then further children",
         Wrap("C", El(t::kReferencesElement, "") + El(t::kNumberElement, "4")),
         [](GroupCatalog& c) { c.Number = 4; }},
        {"foreign elements inside the container are dropped, items around them read",
         Wrap("C", Wrap(t::kReferencesElement, ref_a + El("Junk", "j") + ref_b)),
         [](GroupCatalog& c) {
             c.References = std::vector{Reference(1, 0, "ra"), Reference(0, 2, "")};
         }},
        {"a second container appends",
         Wrap("C", Wrap(t::kReferencesElement, ref_b) + Wrap(t::kReferencesElement, ref_a)),
         [](GroupCatalog& c) {
             // The items keep the order of the containers, so the reference with sub key 2 comes
             // first here.
             c.References = std::vector{Reference(0, 2, ""), Reference(1, 0, "ra")};
         }},
    };
    for (const Case& c : cases) {
        GroupCatalog expected;
        c.expect(expected);
        EXPECT_EQ(DeserializeXml<GroupCatalog>(c.xml), expected) << c.what << "\n" << c.xml;
    }
}

// A nullopt list is not created on demand by reading: the item is consumed and dropped, and the
// reader goes on to the name behind the container. A default catalog behaves differently, because
// its list is present and takes items.
TEST(GroupCatalogRead, AnAbsentListDropsItsItemsButNotTheOtherFields) {
    GroupCatalog catalog;
    catalog.References = std::nullopt;
    auto reader = core::XmlReader::FromMemory(Wrap(
        "C", Wrap(t::kReferencesElement, Wrap(t::kReferenceElement, El(t::kNameElement, "r"))) +
                 El(t::kNameElement, "cat")));
    // The reader has not been moved yet, so ReadXml itself has to advance to the root element.
    catalog.ReadXml(reader);
    EXPECT_FALSE(catalog.References.has_value());
    EXPECT_EQ(catalog.Name, "cat");
}

// The fields are texts, even the id: "17" stays a string and is not parsed. In the last case the
// id element holds an element instead of text, so the id remains empty and the inner second value
// goes to the record.
TEST(KeyedRecordRead, ChildrenAreTextsInAnyOrder) {
    struct Case {
        std::string xml;
        KeyedRecord expected;
    };
    // Takes id, first, second, which is not the order in which the record is written: there the
    // second value precedes the first.
    const auto keyed = [](std::string id, std::string first, std::string second) {
        KeyedRecord record;
        record.Id = std::move(id);
        record.FirstValue = std::move(first);
        record.SecondValue = std::move(second);
        return record;
    };
    const Case cases[] = {
        {"<K/>", keyed("", "", "")},
        {Wrap("K", El(t::kFirstValueElement, "2.0")), keyed("", "2.0", "")},
        {Wrap("K", El(t::kFirstValueElement, "f") + El(t::kSecondValueElement, "s") +
                       El(t::kIdElement, "17")),
         keyed("17", "f", "s")},
        {Wrap("K", Wrap(t::kIdElement, El(t::kSecondValueElement, "inner")) + El("X", "")),
         keyed("", "", "inner")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeserializeXml<KeyedRecord>(c.xml), c.expected) << c.xml;
}

// Joins the part to itself the given number of times; zero or less gives an empty string.
std::string Repeat(std::string_view part, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += part;
    return all;
}

// Unlike a bad number, a fault in the XML itself is never absorbed: no partly filled record is
// returned. The documents break at different depths, such as in the prolog, inside a field, inside
// a list item and after the root, because each place is reached by a different stage of reading.
TEST(XmlRecordRead, AMalformedDocumentFailsTheWholeReadEvenInsideAGuard) {
    const std::string file = Wrap(t::kFileElement, El(t::kFileKeyElement, "1"));
    const std::string documents[] = {
        "",
        "not xml",
        "<G>",
        "<G>" + El(t::kGroupTitleElement, "t"),
        "<G><" + std::string(t::kGroupTitleElement) + ">t</Other></G>",
        "<G><" + std::string(t::kFilesElement) + ">" + file + "</G>",
        "<G><" + std::string(t::kFilesElement) + "><" + std::string(t::kFileElement) + "><" +
            std::string(t::kFileKeyElement) + ">1</G>",
        "<G>" + El(t::kGroupKeyElement, "&undeclared;") + "</G>",
        "<G>" + El(t::kGroupTitleElement, "a < b") + "</G>",
        "<G>" + Wrap(t::kGroupTitleElement, "<x>") + "</G>",
        "<G>" + Wrap(t::kFilesElement, "<" + std::string(t::kFileElement) + " a=1/>") + "</G>",
        std::string("<G>") + El(t::kGroupTitleElement, std::string("bad \xff byte")) + "</G>",
        // Faults after the record, however far.
        "<G>" + El(t::kGroupTitleElement, "t") + "</G><G/>",
        "<G>" + El(t::kGroupTitleElement, "t") + "</G>" + Repeat("<!---->", 30'000) + "<G/>",
    };
    // Each document goes through three readers. For GroupCatalog the file elements are foreign, so
    // this also shows that faults in skipped content are noticed. In the last document 30,000
    // comments of 7 characters, 210,000 in total, separate the record from a second root, so
    // reading must go on to the end of the input and not stop at the record's end tag.
    for (const std::string& xml : documents) {
        EXPECT_THROW(DeserializeXml<FileGroup>(xml), core::XmlMalformedError) << xml;
        EXPECT_THROW(DeserializeXml<GroupCatalog>(xml), core::XmlMalformedError) << xml;
        EXPECT_THROW(DeserializeXmlList<FileGroup>(xml), core::XmlMalformedError) << xml;
    }
}

// ---- list documents ------------------------------------------------------------------------

TEST(XmlListRead, ItemsNamedLikeTheTypeAreReadFromARootOfAnyName) {
    const std::string item_a =
        Wrap(t::kFileGroupTypeName, El(t::kGroupKeyElement, "1") + El(t::kGroupTitleElement, "a"));
    // This item's key does not parse, yet the item is kept and its sub key 2 is read. The first
    // item has no sub key and so shows as 0, which is why a list of both is expected as 0, 2.
    const std::string item_b = Wrap(
        t::kFileGroupTypeName, El(t::kGroupKeyElement, "bad") + El(t::kGroupSubKeyElement, "2"));
    struct Case {
        std::string xml;
        std::vector<int32_t> sub_keys;  // one per item read, in order
    };
    const Case cases[] = {
        {"<ArrayOfGroups/>", {}},
        {"<L></L>", {}},
        {"<L>" + El("Other", "x") + "</L>", {}},
        {"<L>" + item_a + El("Between", "x") + item_b + "</L>", {0, 2}},
        {"<L>" + Wrap("Page", item_a) + item_b + "</L>", {0, 2}},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<L>\n " + item_b + "\n</L>\n", {2}},
        {"<L>" + El(t::kFileGroupTypeName, "") + "</L>", {0}},
        {"<L>" + El(t::kGroupCatalogTypeName, "") + Wrap("filegroup", "") + "</L>", {}},
    };
    for (const Case& c : cases) {
        const auto list = DeserializeXmlList<FileGroup>(c.xml);
        // Reducing the groups to their sub keys checks the number of items and their order in one
        // comparison.
        std::vector<int32_t> sub_keys;
        for (const FileGroup& group : list)
            sub_keys.push_back(group.GroupSubKey);
        EXPECT_EQ(sub_keys, c.sub_keys) << c.xml;
    }
}

// ---- copies --------------------------------------------------------------------------------

TEST(FileGroupClone, TheCopySharesNothingWithItsSource) {
    FileGroup source;
    source.GroupKey = 1;
    source.GroupSubKey = 2;
    source.Title = "src";
    source.Files = {Entry(1, 1, "one"), Entry(2, 2, "two")};
    source.Files[0].ExtraValue = 5;

    FileGroup copy = source.Clone();
    EXPECT_EQ(copy, source);
    // Clone carries ExtraValue along, whereas a trip through XML loses it. Using XML to copy
    // records would therefore break this.
    EXPECT_EQ(copy.Files[0].ExtraValue, 5);

    copy.Files[0].Title = "changed";
    copy.Files[1].FileKey = 99;
    copy.Files.push_back(Entry(3, 3, "three"));
    copy.Title = "other";
    EXPECT_EQ(source.Files.size(), 2u);
    EXPECT_EQ(source.Files[0].Title, "one");
    EXPECT_EQ(source.Files[1].FileKey, 2);
    EXPECT_EQ(source.Title, "src");
    // An entry can be cloned on its own as well; this one still has ExtraValue 5, so the
    // comparison covers that field too.
    EXPECT_EQ(source.Files[0].Clone(), source.Files[0]);
}

}  // namespace
}  // namespace exhibra::service
