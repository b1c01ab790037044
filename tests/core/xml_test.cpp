#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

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
    auto reader = XmlReader::FromMemory(document);
    reader.MoveToContent();
    reader.Read();
    std::string text;
    GuardXml([&] { text = reader.ReadElementText(); });
    EXPECT_EQ(text.find("outside-content"), std::string::npos);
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
