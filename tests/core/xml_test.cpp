#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "core/tree_reader_walk.h"
#include "core/xml_reader.h"
#include "core/xml_writer.h"

namespace exhibra::core {
namespace {

TEST(XmlReader, MoveToContentSkipsProlog) {
    auto reader = XmlReader::FromMemory("<?xml version=\"1.0\"?>\n<!-- c --><?pi x?>\n<root/>");
    EXPECT_EQ(reader.MoveToContent(), XmlNodeType::Element);
    EXPECT_EQ(reader.Name(), "root");
    EXPECT_TRUE(reader.IsEmptyElement());
    EXPECT_FALSE(reader.Read());
}

TEST(XmlReader, ReadElementTextJoinsCharacterContent) {
    auto reader = XmlReader::FromMemory(
        "<r><a>x<!--c-->y<![CDATA[<z>]]> &amp;</a><b/><p:c xmlns:p='u'>t</p:c></r>");
    reader.MoveToContent();
    reader.Read();
    EXPECT_EQ(reader.ReadElementText(), "xy<z> &");
    EXPECT_EQ(reader.Name(), "b");
    EXPECT_EQ(reader.ReadElementText(), "");
    EXPECT_EQ(reader.Name(), "p:c");
    EXPECT_EQ(reader.ReadElementText(), "t");
    EXPECT_EQ(reader.NodeType(), XmlNodeType::EndElement);
    reader.ReadEndTag();
    EXPECT_TRUE(reader.AtEnd());
}

TEST(XmlReader, TextOfElementWithChildFailsOnTheChild) {
    auto reader = XmlReader::FromMemory("<r><a>text<inner>v</inner></a></r>");
    reader.MoveToContent();
    reader.Read();
    EXPECT_THROW(reader.ReadElementText(), XmlContentError);
    EXPECT_EQ(reader.NodeType(), XmlNodeType::Element);
    EXPECT_EQ(reader.Name(), "inner");
}

TEST(XmlReader, MalformedDocumentIsNotSwallowedByGuard) {
    // libxml2 may notice the fault a node or two ahead, so guard every step.
    auto reader = XmlReader::FromMemory("<r><a>1</a><b>2</r>");
    EXPECT_THROW(
        {
            while (!reader.AtEnd())
                GuardXml([&] {
                    reader.MoveToContent();
                    reader.Read();
                });
        },
        XmlMalformedError);
}

TEST(XmlReader, ContentErrorIsSwallowedByGuard) {
    auto reader = XmlReader::FromMemory("<r><a><b/></a></r>");
    reader.MoveToContent();
    reader.Read();
    EXPECT_FALSE(GuardXml([&] { reader.ReadElementText(); }));
}

TEST(XmlReader, ExternalEntitiesAreNeverResolved) {
    const std::filesystem::path outside =
        std::filesystem::temp_directory_path() / ("exhibra-entity-" + std::to_string(::getpid()));
    std::ofstream(outside) << "outside-content";
    const std::string document =
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + outside.string() + "\">]><r><a>&e;</a></r>";
    // Our reader refuses the document type with its subset before it declares anything.
    auto reader = XmlReader::FromMemory(document);
    EXPECT_THROW(reader.MoveToContent(), XmlMalformedError);
    // Once a reader exists, no parse in the process loads one, not even one that asks libxml2
    // to substitute entities, as a later use of it might.
    xmlDocPtr parsed =
        xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr,
                      XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    std::string content;
    if (parsed != nullptr) {
        xmlChar* all = xmlNodeGetContent(xmlDocGetRootElement(parsed));
        if (all != nullptr)
            content = reinterpret_cast<const char*>(all);
        xmlFree(all);
        xmlFreeDoc(parsed);
    }
    EXPECT_EQ(content.find("outside-content"), std::string::npos);
    std::filesystem::remove(outside);
}

// Reads the whole document; the failure's message, or nullopt when it was read.
std::optional<std::string> ReadFailure(std::string_view document) {
    try {
        auto reader = XmlReader::FromMemory(document);
        while (reader.Read()) {
        }
        return std::nullopt;
    } catch (const XmlMalformedError& error) {
        return error.what();
    }
}

TEST(XmlReader, TheParsersOwnMessagesGoToTheFailureNotToStderr) {
    using namespace std::string_literals;
    const std::string documents[] = {
        // Declared in an encoding whose conversion fails on the bytes that follow.
        "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<r>\xff\xff\xff\xfd</r>"s,
        "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<r><a>\xff\xff\xff\xfd</a>"s,
        "<r><a></r>"s,
    };
    for (const std::string& document : documents) {
        ::testing::internal::CaptureStderr();
        const auto failure = ReadFailure(document);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "") << ::testing::PrintToString(document);
        ASSERT_TRUE(failure.has_value()) << ::testing::PrintToString(document);
        EXPECT_FALSE(failure->empty());
    }
}

TEST(XmlReader, TruncatedDocumentFails) {
    auto reader = XmlReader::FromMemory("<r><a>1</a>");
    EXPECT_THROW(
        {
            while (reader.Read()) {
            }
        },
        XmlMalformedError);
}

// libxml2's tree reader is the reference for what a walk reports: which nodes are text, which
// elements are empty, what an element's text is, and which documents fail.
TEST(XmlReader, ReportsWhatLibxml2sTreeReaderReports) {
    using namespace std::string_literals;
    const std::string documents[] = {
        // Nodes and their text.
        "<?xml version=\"1.0\"?>\n<!-- c --><?pi x?>\n<root/>",
        "<r><a>x<!--c-->y<![CDATA[<z>]]> &amp;</a><b/><p:c xmlns:p='u'>t</p:c><d></d></r>",
        "<r>\n  <a> </a>\n  <b>\t<![CDATA[ "
        "]]></b><c><![CDATA[]]></c><d><![CDATA[x]]><![CDATA[y]]></d></r>",
        "<r><a>text<inner>v</inner>more</a><b><c/>after</b></r>",
        "<r xml:space='preserve'> <a>&#65;&#x42;&lt;&gt;</a> </r>",
        "<r xmlns='d' xmlns:q='e'><q:a>1</q:a><a q:x='2'>3</a></r>",
        // A document type without a subset, or with an empty one, is a node; one whose subset
        // holds anything is refused.
        "<!DOCTYPE r SYSTEM 'missing.dtd'><r><a>1</a></r>",
        "<!DOCTYPE r><r><a>1</a></r>",
        "<!DOCTYPE r []><r><a>1</a></r>",
        "<!DOCTYPE r PUBLIC 'p' 's' [ \n\t]><r><a>1</a></r>",
        "<!DOCTYPE r [<!-- in -->]><r><a>1</a></r>",
        "<!DOCTYPE r [%pe;]><r><a>1</a></r>",
        "<!DOCTYPE r [<!ENTITY e 'v<i>w</i>'><!-- in --><?pi in?>]><r><a>&e;</a><b>x&e;y</b></r>",
        "<!DOCTYPE r [<!ENTITY e 'plain'>]><r><a>&e;</a></r>",
        // What libxml2 only warns about is well-formed.
        "<r xmlns='groups'><a>1</a><p:b xmlns:p='rel/ative'>2</p:b></r>",
        "<?xml-foo bar?><r><?xml-stylesheet href='s'?><a>1<?xml-x?>2</a></r>",
        "<?xml version='1.1'?><r><a>1</a></r>",
        "<!DOCTYPE r SYSTEM 'r.dtd'><r><a>&maybe-in-the-dtd;</a></r>",
        // Encodings.
        "<?xml version='1.0' encoding='ISO-8859-1'?><r><a>\xe9t\xe9</a></r>"s,
        "\xef\xbb\xbf<r><a>\xc3\xa9</a></r>"s,
        "\xff\xfe<\0r\0>\0<\0a\0>\0x\0<\0/\0a\0>\0<\0/\0r\0>\0"s,
        // Refused.
        "",
        "not xml",
        "<r>",
        "<r><a>1</a>",
        "<r><a>1</a><b>2</r>",
        "<r/><second/>",
        "<r/>junk",
        "<r><a>&undeclared;</a></r>",
        "<r><p:a>1</p:a></r>",
        "<r><a x='1' x='2'/></r>",
        "<r><a>bad \xff byte</a></r>"s,
        "<r><a>x\0y</a></r>"s,
        "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<r>\xff\xff\xff\xfd</r>"s,
    };
    for (const std::string& document : documents) {
        EXPECT_TRUE(testing::SameWalk(document)) << ::testing::PrintToString(document);
    }
}

// Records never carry a document type with an internal subset that holds anything, and its
// entities cost libxml2 work out of all proportion (an entity's text is parsed again at every
// reference): such a document is refused where its document type stands, before the subset is
// parsed, whatever came before it; an empty subset reads. Elements nest at most kMaxXmlDepth deep
// (empty elements open nothing) and have at most kMaxXmlAttributes, which libxml2 checks pairwise:
// more are refused before libxml2 sees them.
TEST(XmlReader, RefusesAFilledInternalSubsetAndMoreNestingOrAttributesThanRecordsHave) {
    const auto nested = [](size_t depth, std::string_view inside) {
        std::string document;
        for (size_t i = 0; i < depth; ++i)
            document += "<a>";
        document += inside;
        for (size_t i = 0; i < depth; ++i)
            document += "</a>";
        return document;
    };
    const auto attributes = [](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += " a" + std::to_string(i) + "='v'";
        return text;
    };
    const auto utf16 = [](std::string_view ascii) {
        std::string text = "\xff\xfe";
        for (const char c : ascii)
            text += std::string{c, '\0'};
        return text;
    };
    const std::string equals(kMaxXmlAttributes + 1, '=');
    std::string comments;
    for (int i = 0; i < 20'000; ++i)
        comments += "<!---->";
    std::string references;
    for (int i = 0; i < 2'000; ++i)
        references += "<f>&e;</f>";
    const std::string entity = "<!ENTITY e '" + std::string(1'000, 'x') + "'>";
    struct Case {
        std::string document;
        const char* refusal;  // a word of the failure, or nullptr when the document reads
    };
    const Case cases[] = {
        {"<!DOCTYPE r [" + entity + "]><r>" + references + "</r>", "subset"},
        {"<!DOCTYPE r SYSTEM 'r.dtd' [<!ENTITY e 'x'>]><r/>", "subset"},
        {"<!DOCTYPE r [ <!ELEMENT r ANY> ]><r/>", "subset"},
        {"<!DOCTYPE r [<!-- only a comment -->]><r/>", "subset"},
        {"<!DOCTYPE r []><r/>", nullptr},
        {"<!DOCTYPE r SYSTEM 'r.dtd' [\n  \n]><r/>", nullptr},
        {utf16("<!DOCTYPE r [ ]><r/>"), nullptr},
        {utf16("<!DOCTYPE r [ <!ENTITY e 'x'> ]><r/>"), "subset"},
        // The subset's end beyond the first piece of input the parser is handed (65,540 bytes),
        // after a ">" in the identifier.
        {"<!DOCTYPE r SYSTEM 'a>b' [" + std::string(70'000, ' ') + "]><r/>", nullptr},
        {"<!DOCTYPE r SYSTEM 'a>b' [" + std::string(70'000, ' ') + entity + "]><r/>", "subset"},
        {comments + "<!DOCTYPE r [" + entity + "]><r>" + references + "</r>", "subset"},
        {"<!DOCTYPE r SYSTEM 'a[b'><r/>", nullptr},
        {nested(kMaxXmlDepth, "text"), nullptr},
        {nested(kMaxXmlDepth - 1, "<b/><b></b>"), nullptr},
        {nested(kMaxXmlDepth, "<b></b>"), "deeper"},
        {nested(100'000, ""), "deeper"},
        {"<r" + attributes(kMaxXmlAttributes) + "/>", nullptr},
        {"<r><a" + attributes(kMaxXmlAttributes + 1) + "></a></r>", "attributes"},
        {"<r><a" + attributes(100'000) + "/></r>", "attributes"},
        {utf16("<r><a" + attributes(kMaxXmlAttributes + 1) + "/></r>"), "attributes"},
        {utf16("<r><a" + attributes(kMaxXmlAttributes) + "/></r>"), nullptr},
        // A start tag, and a quoted value in one, across the end of the first piece of input.
        {"<r>" + std::string(65'500, 'x') + "<a" + attributes(kMaxXmlAttributes + 1) + "/></r>",
         "attributes"},
        {"<r>" + std::string(65'530, 'x') + "<a b='" + equals + "'" +
             attributes(kMaxXmlAttributes - 1) + "/></r>",
         nullptr},
        // Only attributes count, not what looks like them elsewhere.
        {"<?xml version='1.0'?><!DOCTYPE r SYSTEM 'x=y'><r a='" + equals + "' b=\"" + equals +
             "\"><!--" + equals + "--><?pi " + equals + "?><![CDATA[<x " + equals + ">]]>" +
             equals + "<c" + attributes(kMaxXmlAttributes) + "/></r>",
         nullptr},
    };
    for (const Case& c : cases) {
        const auto failure = ReadFailure(c.document);
        if (c.refusal == nullptr) {
            EXPECT_EQ(failure, std::nullopt) << c.document.substr(0, 80);
        } else {
            ASSERT_TRUE(failure.has_value()) << c.document.substr(0, 80);
            EXPECT_NE(failure->find(c.refusal), std::string::npos) << *failure;
        }
        EXPECT_TRUE(testing::SameWalk(c.document)) << c.document.substr(0, 80);
    }
}

// A document libxml2 only warns about reads as its plain twin does, node for node.
TEST(XmlReader, WhatLibxml2OnlyWarnsAboutReadsLikeItsPlainTwin) {
    const std::string body = "<FileGroup><Key>1</Key><Title>t</Title></FileGroup>";
    const std::string plain = "<ArrayOfFileGroup>" + body + "</ArrayOfFileGroup>";
    struct Case {
        std::string shape;
        std::string twin;
    };
    const Case cases[] = {
        {"<ArrayOfFileGroup xmlns=\"groups\">" + body + "</ArrayOfFileGroup>", plain},
        {"<?xml-foo bar?>" + plain, "<?foo bar?>" + plain},
        {"<!DOCTYPE ArrayOfFileGroup []>" + plain, "<!DOCTYPE ArrayOfFileGroup>" + plain},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE ArrayOfFileGroup [\n]>\n<?xml-foo bar?>\n"
         "<ArrayOfFileGroup xmlns=\"groups\">" +
             body + "</ArrayOfFileGroup>",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE ArrayOfFileGroup>\n<?foo bar?>\n" + plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const testing::Walk shape = testing::OurWalk(c.shape);
        const testing::Walk twin = testing::OurWalk(c.twin);
        EXPECT_FALSE(shape.malformed);
        EXPECT_FALSE(twin.malformed);
        EXPECT_EQ(shape.lines, twin.lines);
        EXPECT_TRUE(testing::SameWalk(c.shape));
    }
}

// The parser is handed the input in pieces; names, text and CDATA that straddle a piece's end
// come out whole and in one node.
TEST(XmlReader, NodesAcrossThePiecesOfInputComeOutWhole) {
    const std::string long_text(70'000, 'x');
    // The first pieces end at bytes 65540 and 131076; the start tag begins at pad + 10.
    for (const size_t pad : {65'520u, 65'527u, 65'530u, 65'545u, 131'060u}) {
        const std::string head = "<r><!--" + std::string(pad, ' ') + "-->";
        const std::string document = head + "<element_with_a_long_name>" + long_text +
                                     "&amp;<![CDATA[" + long_text +
                                     "]]></element_with_a_long_name>" + "<b>  </b><c/></r>";
        ASSERT_TRUE(testing::SameWalk(document)) << pad;
        auto reader = XmlReader::FromMemory(document);
        reader.MoveToContent();
        reader.Read();
        ASSERT_EQ(reader.MoveToContent(), XmlNodeType::Element) << pad;
        EXPECT_EQ(reader.Name(), "element_with_a_long_name") << pad;
        EXPECT_EQ(reader.ReadElementText(), long_text + "&" + long_text) << pad;
        EXPECT_EQ(reader.Name(), "b");
        EXPECT_EQ(reader.ReadElementText(), "  ");
        EXPECT_TRUE(reader.IsEmptyElement());
        EXPECT_EQ(reader.Name(), "c");
    }
}

// A reader that stops early sees nothing past what it read; ReadToEnd parses the rest.
TEST(XmlReader, AFaultAfterThePartReadStillFailsReadToEnd) {
    // Several pieces of input, which the reader parses only as far as it is asked to read.
    std::string elements;
    for (int i = 0; i < 50'000; ++i)
        elements += "<f/>";
    const std::string comment = "<!--" + std::string(200'000, ' ') + "-->";
    struct Case {
        std::string document;
        bool fails;
    };
    const Case cases[] = {
        {"<r><a>1</a>" + elements + "</r>", false},
        {"<r><a>1</a>" + elements + "</r>" + comment, false},
        {"<r><a>1</a>" + elements + "</r><second/>", true},
        {"<r><a>1</a>" + elements + "<b>2</r>", true},
        {"<r><a>1</a>" + elements, true},
        {"<r><a>1</a>" + elements + "</r>junk", true},
        {"<r><a>1</a>" + elements + "</r>" + comment + "junk", true},
    };
    for (const Case& c : cases) {
        auto reader = XmlReader::FromMemory(c.document);
        reader.MoveToContent();
        reader.Read();
        EXPECT_EQ(reader.ReadElementText(), "1");
        if (c.fails) {
            EXPECT_THROW(reader.ReadToEnd(), XmlMalformedError) << c.document.substr(0, 40);
        } else {
            EXPECT_NO_THROW(reader.ReadToEnd());
        }
        EXPECT_TRUE(reader.AtEnd());
        EXPECT_FALSE(reader.Read());
    }
}

TEST(XmlWriter, WritesCompactDocument) {
    XmlWriter writer;
    writer.WriteStartElement("root");
    writer.WriteElementString("a", "x < y & \"z\"");
    writer.WriteElementString("b", "");
    writer.WriteStartElement("c");
    writer.WriteElementString("d", "é");
    const std::string text = writer.Finish();
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<root><a>x &lt; y &amp; &quot;z&quot;</a><b/><c><d>é</d></c></root>");
}

TEST(XmlWriter, OutputReadsBack) {
    XmlWriter writer(false);
    writer.WriteStartElement("r");
    writer.WriteElementString("a", "line1\nline2 & more");
    auto reader = XmlReader::FromMemory(writer.Finish());
    reader.MoveToContent();
    reader.Read();
    EXPECT_EQ(reader.ReadElementText(), "line1\nline2 & more");
}

}  // namespace
}  // namespace exhibra::core
