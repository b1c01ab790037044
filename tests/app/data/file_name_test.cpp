/*
 * Pins down which local file name LocalFileName takes from a media URL. A table of cases pairs a
 * URL with the decoded last path segment it must give, or with nullopt where that segment is no
 * usable name. A separate test covers the strings that make it throw, which keeps a refused name
 * apart from a malformed URL.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "app/data/file_name.h"

namespace exhibra::app::data {
namespace {

struct NameCase {
    const char* name;
    std::string url;
    std::optional<std::string> file_name;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure instead
// of the struct's bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

class LocalFileNameCases : public ::testing::TestWithParam<NameCase> {};

TEST_P(LocalFileNameCases, TakesTheLastPathSegment) {
    EXPECT_EQ(LocalFileName(GetParam().url), GetParam().file_name);
}

// Length is counted on the decoded name: 251 + 4 characters make 255 and pass, 252 + 4 make 256
// and are refused, while a hundred times %41 is 300 characters in the URL but 100 once decoded.
// Refusals look at the decoded name too, so %2E%2E fares like a plain dot-dot.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalFileNameCases,
    ::testing::Values(
        NameCase{"Plain", "http://h/media/a.jpg", "a.jpg"},
        NameCase{"QueryAndFragmentDropped", "https://h:8443/a/b.mp4?v=1&x=/y#f/g", "b.mp4"},
        NameCase{"EscapesDecoded", "http://h/my%20clip%C3%A9.mp4", "my clip\xC3\xA9.mp4"},
        NameCase{"AmpersandKept", "http://h/a&b.png", "a&b.png"},
        NameCase{"CaseKept", "HTTP://H/Dir/Photo.JPG", "Photo.JPG"},
        NameCase{"DotSegmentsResolvedFirst", "http://h/a/../b/./c.jpg", "c.jpg"},
        NameCase{"EndsInSlash", "http://h/media/", std::nullopt},
        NameCase{"NoPath", "http://h", std::nullopt},
        NameCase{"DotDot", "http://h/a/..", std::nullopt},
        NameCase{"EscapedDotDot", "http://h/a/%2E%2E", std::nullopt},
        NameCase{"EscapedSlash", "http://h/a/..%2F..%2Fetc%2Fpasswd", std::nullopt},
        NameCase{"EscapedNul", "http://h/a%00.jpg", std::nullopt},
        NameCase{"TheRecordFile", "http://h/m/.offline-data.xml", std::nullopt},
        NameCase{"TheRecordFileEscaped", "http://h/m/%2Eoffline-data%2Exml?x", std::nullopt},
        NameCase{"ATemporaryFile", "http://h/m/.partial-a1B2c3", std::nullopt},
        NameCase{"LongerThanATemporaryFile", "http://h/m/.partial-a1B2c3.jpg",
                 ".partial-a1B2c3.jpg"},
        NameCase{"LikeTheRecordFile", "http://h/m/offline-data.xml", "offline-data.xml"},
        NameCase{"AsLongAsAFileSystemTakes", "http://h/m/" + std::string(251, 'n') + ".jpg",
                 std::string(251, 'n') + ".jpg"},
        NameCase{"LongerThanAFileSystemTakes", "http://h/m/" + std::string(252, 'n') + ".jpg",
                 std::nullopt},
        NameCase{"EscapedLongerThanItsName", "http://h/m/" + Repeated("%41", 100),
                 std::string(100, 'A')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalFileName, RefusesWhatIsNoAbsoluteUri) {
    // The last one has a scheme and a host and fails only for its escape, as zz is not
    // hexadecimal.
    for (const char* url : {"", "a.jpg", "/media/a.jpg", "//h/a.jpg", "http://h/%zz.jpg"}) {
        EXPECT_THROW(LocalFileName(url), std::invalid_argument) << url;
    }
}

}  // namespace
}  // namespace exhibra::app::data
