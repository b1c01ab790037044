#include <gtest/gtest.h>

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
    auto reader = XmlReader::FromMemory(
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r><a>&e;</a></r>");
    reader.MoveToContent();
    reader.Read();
    std::string text;
    GuardXml([&] { text = reader.ReadElementText(); });
    EXPECT_EQ(text.find("root:"), std::string::npos);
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
