// Photos: orientation read from the file and applied when redrawing and encoding; album files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "platform/album.h"
#include "platform/jpeg_reader.h"
#include "platform/media.h"
#include "support/photo_fixture.h"

namespace exhibra::platform {
namespace {

using exhibra::testing::ColourAt;
using exhibra::testing::Corner;

// One orientation value and where two neighbouring corners end up. Two are needed to tell the
// eight values apart: red alone lands top-left for both 1 and 5, and green separates them.
struct TurnCase {
    int orientation;
    // Where the stored top-left (red) and top-right (green) blocks are once upright.
    Corner red;
    Corner green;
};

class Orientation : public ::testing::TestWithParam<TurnCase> {};

void ExpectUpright(const Image& image, const TurnCase& turn, const char* what) {
    SCOPED_TRACE(what);
    // Values 5 to 8 exchange the axes, so the stored 80 x 40 picture stands 40 x 80; 1 to 4 only
    // mirror it or turn it by half.
    const bool swapped = turn.orientation >= 5;
    EXPECT_EQ(image.width, swapped ? 40 : 80);
    EXPECT_EQ(image.height, swapped ? 80 : 40);
    // The turn is now in the pixels, so the orientation must be back to 1, or the next reader
    // would turn the picture a second time.
    EXPECT_EQ(image.orientation, 1);
    EXPECT_EQ(ColourAt(image, turn.red), "red");
    EXPECT_EQ(ColourAt(image, turn.green), "green");
}

TEST_P(Orientation, FileOrientationIsKeptAndAppliedByRedrawAndEncode) {
    const TurnCase turn = GetParam();
    // The orientation is put into bytes already encoded, so the stored pixels stay unturned and
    // only the tag says how to show them.
    const auto jpeg = exhibra::testing::WithOrientation(
        EncodeJpeg(exhibra::testing::CornerPattern(80, 40), 0.95), turn.orientation);
    auto loaded = DecodeImage(jpeg);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->orientation, turn.orientation);
    EXPECT_EQ(loaded->width, 80);  // stored as the camera wrote it
    // Redraw targets are given in upright terms: for orientation 6 this is 40 x 80 although the
    // stored image is 80 x 40.
    const Size upright = UprightSize(*loaded);

    ExpectUpright(
        RedrawImage(*loaded, static_cast<int>(upright.width), static_cast<int>(upright.height)),
        turn, "redrawn");
    auto encoded = DecodeImage(EncodeJpeg(*loaded, 0.95));
    ASSERT_TRUE(encoded.has_value());
    ExpectUpright(*encoded, turn, "encoded");
    // Scaled and turned in one go: half the upright size, corners where upright puts them.
    const Image half = RedrawImage(*loaded, static_cast<int>(upright.width / 2),
                                   static_cast<int>(upright.height / 2));
    EXPECT_EQ(half.width * 2, static_cast<int>(upright.width));
    EXPECT_EQ(ColourAt(half, turn.red), "red");
    EXPECT_EQ(ColourAt(half, turn.green), "green");
}

// For 6, a quarter turn clockwise, stored top-left red goes to the top right and green to the
// bottom right. For 5, a flip over the diagonal, red stays and green drops to the bottom left.
INSTANTIATE_TEST_SUITE_P(ExifValues, Orientation,
                         ::testing::Values(TurnCase{1, Corner::TopLeft, Corner::TopRight},
                                           TurnCase{2, Corner::TopRight, Corner::TopLeft},
                                           TurnCase{3, Corner::BottomRight, Corner::BottomLeft},
                                           TurnCase{4, Corner::BottomLeft, Corner::BottomRight},
                                           TurnCase{5, Corner::TopLeft, Corner::BottomLeft},
                                           TurnCase{6, Corner::TopRight, Corner::BottomRight},
                                           TurnCase{7, Corner::BottomRight, Corner::TopRight},
                                           TurnCase{8, Corner::BottomLeft, Corner::TopLeft}));

// One image file format as its bytes, declaring width x height pixels; the pixel data is
// there only for small sizes, as a file that lies about its size would be.
struct DecoderCase {
    // Becomes part of both the test's name and the temporary file's, so it must be unique among
    // the cases and hold only letters, digits or underscores.
    const char* name;
    std::vector<uint8_t> (*bytes)(int width, int height);
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name instead of as
// raw bytes.
void PrintTo(const DecoderCase& decoder, std::ostream* out) {
    *out << decoder.name;
}

// Encodes a real 16 x 16 picture, then overwrites the size in its frame header, so a large
// declared size comes with very little data.
std::vector<uint8_t> JpegDeclaring(int width, int height) {
    auto jpeg = EncodeJpeg(exhibra::testing::CornerPattern(16, 16), 0.9);
    const uint8_t start_of_frame[] = {0xFF, 0xC0};
    const auto frame =
        std::search(jpeg.begin(), jpeg.end(), std::begin(start_of_frame), std::end(start_of_frame));
    // No baseline frame header gives empty bytes. The small-image check then fails, so the refusal
    // of the large one can't pass unnoticed for the wrong reason.
    if (frame == jpeg.end())
        return {};
    // After the two marker bytes come a two-byte length and one precision byte, then height and
    // width, high byte first: 8193 is stored as 0x20, 0x01.
    frame[5] = static_cast<uint8_t>(height >> 8);
    frame[6] = static_cast<uint8_t>(height & 0xFF);
    frame[7] = static_cast<uint8_t>(width >> 8);
    frame[8] = static_cast<uint8_t>(width & 0xFF);
    return jpeg;
}

std::vector<uint8_t> PixmapDeclaring(int width, int height) {
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    const size_t pixels = static_cast<size_t>(width) * height;
    // Three bytes a pixel, for at most 4096 pixels: 16 x 16 gets its full 768 bytes, while 8192 x
    // 8193 gets 12288 and stays cheap to build.
    bytes.resize(bytes.size() + std::min<size_t>(pixels, 4096) * 3, 200);
    return bytes;
}

std::vector<uint8_t> SvgDeclaring(int width, int height) {
    const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='" +
                             std::to_string(width) + "' height='" + std::to_string(height) +
                             "'><rect width='8' height='8' fill='red'/></svg>";
    return {text.begin(), text.end()};
}

class DecoderPath : public ::testing::TestWithParam<DecoderCase> {
  protected:
    // The image as the upload and the album get it: from memory and from a file.
    std::vector<std::optional<Image>> DecodeBothWays(const std::vector<uint8_t>& bytes) {
        // The process id and case name keep test processes running side by side from writing over
        // each other's file.
        const auto path = std::filesystem::temp_directory_path() /
                          ("exhibra-decode-" + std::to_string(::getpid()) + "-" + GetParam().name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        std::vector<std::optional<Image>> decoded{DecodeImage(bytes), LoadImageFile(path.string())};
        std::filesystem::remove(path);
        return decoded;
    }
};

TEST_P(DecoderPath, ReadsASmallImageAndRefusesOneOverTheLargestSize) {
    for (const auto& small : DecodeBothWays(GetParam().bytes(16, 16))) {
        ASSERT_TRUE(small.has_value());
        EXPECT_EQ(small->width, 16);
        EXPECT_EQ(small->height, 16);
    }
    // One row over the limit: nothing decoded, not even a stand-in image.
    constexpr int kSide = 8192;
    // Ties the side to the real limit, 8192 * 8192 = 67108864 pixels, so changing the limit stops
    // the build here rather than leaving this test off the boundary.
    static_assert(uint64_t{kSide} * kSide == kMaxImagePixels);
    for (const auto& large : DecodeBothWays(GetParam().bytes(kSide, kSide + 1))) {
        // The message is built only when the check fails, that is, when there is an image to read
        // the size from.
        EXPECT_FALSE(large.has_value()) << "decoded as " << large->width << " x " << large->height;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecoderPath,
                         ::testing::Values(DecoderCase{"jpeg", JpegDeclaring},
                                           DecoderCase{"pixmap", PixmapDeclaring},
                                           DecoderCase{"svg", SvgDeclaring}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Media, UnreadableBytesAndOutOfRangeOrientations) {
    EXPECT_EQ(DecodeImage(std::vector<uint8_t>{0xFF, 0xD8, 0x00}), std::nullopt);
    EXPECT_EQ(DecodeImage({}), std::nullopt);
    // A value outside 1..8 is no orientation at all: the image stays as stored.
    auto loaded = DecodeImage(exhibra::testing::WithOrientation(
        EncodeJpeg(exhibra::testing::CornerPattern(80, 40), 0.95), 9));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->orientation, 1);
}

class Album : public ::testing::Test {
  protected:
    // Only picks a name; the folder isn't created here, so a test can see whether saving creates
    // it.
    Album() {
        std::random_device random;
        root_ =
            std::filesystem::temp_directory_path() / ("exhibra-album-" + std::to_string(random()));
    }
    // remove_all accepts a path that was never created, so this also works when a test wrote
    // nothing.
    ~Album() override { std::filesystem::remove_all(root_); }
    std::filesystem::path root_;
};

TEST_F(Album, EachSaveIsANewUprightJpegAndNothingElseIsLeft) {
    Image photo = exhibra::testing::CornerPattern(80, 40);
    photo.orientation = 6;
    // One fixed time for all three saves makes their names collide, which is what brings out the
    // _2 and _3 endings.
    const auto now = *core::DateTime::FromParts(2026, 3, 4, 5, 6, 7);
    const auto folder = root_ / "Pictures";  // made on first save
    std::set<std::filesystem::path> files;
    for (int i = 0; i < 3; ++i) {
        const AlbumSave saved = SaveToAlbum(photo, folder, now, 0.9);
        ASSERT_FALSE(saved.error.has_value()) << *saved.error;
        files.insert(saved.file);
    }
    EXPECT_EQ(files, (std::set<std::filesystem::path>{folder / "Exhibra_20260304_050607.jpg",
                                                      folder / "Exhibra_20260304_050607_2.jpg",
                                                      folder / "Exhibra_20260304_050607_3.jpg"}));
    // Only the photos: no temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 3);
    auto read = LoadImageFile((folder / "Exhibra_20260304_050607.jpg").string());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->width, 40);
    // As in the table for orientation 6: the red corner, stored top left, was turned to the top
    // right before writing.
    EXPECT_EQ(ColourAt(*read, Corner::TopRight), "red");
}

TEST_F(Album, FailuresAreReportedAndWriteNothing) {
    std::filesystem::create_directories(root_);
    // A plain file stands where the album folder should be, so the folder can't be created.
    exhibra::testing::WriteBytes(root_ / "not-a-folder", {1, 2, 3});
    const auto now = *core::DateTime::FromParts(2026, 3, 4, 5, 6, 7);
    const AlbumSave blocked =
        SaveToAlbum(exhibra::testing::CornerPattern(8, 8), root_ / "not-a-folder", now, 0.9);
    ASSERT_TRUE(blocked.error.has_value());
    EXPECT_TRUE(blocked.file.empty());
    const AlbumSave empty = SaveToAlbum(Image{}, root_ / "Pictures", now, 0.9);
    EXPECT_TRUE(empty.error.has_value());
    EXPECT_FALSE(std::filesystem::exists(root_ / "Pictures" / "Exhibra_20260304_050607.jpg"));
}

}  // namespace
}  // namespace exhibra::platform

namespace exhibra::platform {
namespace {

// Builds a 32-byte block: the 6-byte Exif prefix, an 8-byte TIFF header, an entry count of one,
// the 12-byte entry and a zero offset for no further directory.
std::vector<uint8_t> ExifBlock(bool big_endian, uint16_t tag, uint16_t type, uint16_t value) {
    const auto put16 = [&](std::vector<uint8_t>& out, uint16_t v) {
        out.push_back(static_cast<uint8_t>(big_endian ? v >> 8 : v & 0xFF));
        out.push_back(static_cast<uint8_t>(big_endian ? v & 0xFF : v >> 8));
    };
    // The halves swap along with the bytes inside them: 8 becomes 00 00 00 08 in big-endian order
    // and 08 00 00 00 in little-endian.
    const auto put32 = [&](std::vector<uint8_t>& out, uint32_t v) {
        put16(out, static_cast<uint16_t>(big_endian ? v >> 16 : v & 0xFFFF));
        put16(out, static_cast<uint16_t>(big_endian ? v & 0xFFFF : v >> 16));
    };
    std::vector<uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
    out.push_back(big_endian ? 'M' : 'I');
    out.push_back(big_endian ? 'M' : 'I');
    put16(out, 42);
    // Counted from the byte-order mark, not from the start of the block, so 8 lands just behind
    // the TIFF header.
    put32(out, 8);
    put16(out, 1);
    put16(out, tag);
    put16(out, type);
    put32(out, 1);
    // A 16-bit value fills the first two bytes of the four-byte value field in either byte order;
    // the zero after it is padding.
    put16(out, value);
    put16(out, 0);
    put32(out, 0);
    return out;
}

TEST(ExifOrientation, ReadsEitherByteOrderAndNothingElse) {
    // 0x0112 is the orientation tag and type 3 a 16-bit unsigned number.
    EXPECT_EQ(ExifOrientation(ExifBlock(true, 0x0112, 3, 6)), 6);
    EXPECT_EQ(ExifOrientation(ExifBlock(false, 0x0112, 3, 8)), 8);
    // Another tag, another type, a value out of range: no orientation.
    EXPECT_EQ(ExifOrientation(ExifBlock(false, 0x0110, 3, 6)), 1);
    EXPECT_EQ(ExifOrientation(ExifBlock(true, 0x0112, 4, 6)), 1);
    EXPECT_EQ(ExifOrientation(ExifBlock(true, 0x0112, 3, 0)), 1);
    // Cut short anywhere inside the entry: nothing read past the end.
    const auto whole = ExifBlock(true, 0x0112, 3, 6);
    // Runs from 0 to 27 bytes. At 28 the entry is whole and only the next directory's offset is
    // missing, so that length is left out.
    for (size_t size = 0; size + 4 < whole.size(); ++size)
        EXPECT_EQ(ExifOrientation(std::span(whole).first(size)), 1) << size;
    // An IFD offset past the block.
    auto far = whole;
    // Byte 13 is the lowest byte of the big-endian directory offset: 8 becomes 240, well beyond
    // the 32 bytes there are.
    far[13] = 0xF0;
    EXPECT_EQ(ExifOrientation(far), 1);
}

}  // namespace
}  // namespace exhibra::platform
