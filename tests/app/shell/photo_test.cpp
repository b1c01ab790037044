// The photo commands: the shared picker, the album save, and the upload at a loopback service.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/shell/camera_controller.h"
#include "app/texts.h"
#include "platform/headless/headless_media.h"
#include "service/loopback_server.h"
#include "service/texts.h"
#include "shell/shell_fixture.h"
#include "support/photo_fixture.h"

namespace exhibra::app::testing {
namespace {

using exhibra::testing::ColourAt;
using exhibra::testing::Corner;

constexpr const char* kGalleryPage = "http://127.0.0.1:8080/home.html#/gallery";
constexpr const char* kSession = "visit-42";

// Each test drives the app through a photo command, the shared picker and queued work, then reads
// the result from the loopback server's requests, the album, the log or the requested URLs.
class PhotoTest : public ShellTest {
  protected:
    PhotoTest() {
        // The pattern accepts a minus sign because photo numbers may be negative. The handler
        // reads status_ and reply_ when a request arrives, so a test has to set them before it
        // picks a photo.
        server_.Post(R"(/api/upload/(-?\d+)/file)",
                     [this](const httplib::Request&, httplib::Response& response) {
                         // A status other than 200 goes out without a body; reply_ is sent only
                         // with 200.
                         if (status_ != 200)
                             response.status = status_;
                         else
                             response.set_content(reply_, "text/plain");
                     });
        // The server is a member, so its address is already known here, and the configuration is
        // written before a test calls Launch.
        WriteConfiguration(kStartUrl, server_.BaseUrl());
    }
    // The store's client keeps its connection alive; closing it first lets the server stop.
    ~PhotoTest() override { AppGlobals::SetStore(nullptr); }

    void LaunchOnPage() {
        Launch();
        ShowPage(kGalleryPage);
        AppGlobals::SetSessionId(kSession);
    }

    // A JPEG file of the corner pattern, stored at width x height with that orientation.
    std::string PhotoFile(int width, int height, int orientation = 1) {
        // The name carries size and orientation, so different photos in one test get different
        // files, while equal arguments rewrite the same one.
        const auto file = root_ / ("photo-" + std::to_string(width) + "x" + std::to_string(height) +
                                   "-" + std::to_string(orientation) + ".jpg");
        // The pixels are encoded as drawn and the orientation is added to the finished bytes.
        // Nothing is turned here, so turning the picture upright is left to the code under test.
        exhibra::testing::WriteBytes(
            file, exhibra::testing::WithOrientation(
                      platform::EncodeJpeg(exhibra::testing::CornerPattern(width, height), 0.9),
                      orientation));
        return file.string();
    }

    // The cast gives tests the headless controls, such as PickFile and Cancel, on the same object
    // the app uses.
    platform::headless::HeadlessImagePicker& Picker() {
        auto picker = std::dynamic_pointer_cast<platform::headless::HeadlessImagePicker>(
            CameraController::Picker());
        EXPECT_NE(picker, nullptr);
        return *picker;
    }
    // Compares identity, so another controller on top does not count.
    bool PickerShown() { return Host().TopController() == CameraController::Picker(); }

    // The user takes the photo in the file; the background upload and its answer run.
    void Pick(const std::string& file) {
        // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
        ASSERT_TRUE(Picker().PickFile(file));
        Host().RunUntilIdle();
    }

    std::vector<service::testing::LoopbackServer::Seen> Uploads() { return server_.Requests(); }
    // Gives nullopt when there is no request at the index or the request has no file field, so a
    // caller must check the result before reading the size.
    std::optional<platform::Image> UploadedImage(size_t index = 0) {
        const auto uploads = Uploads();
        if (index >= uploads.size())
            return std::nullopt;
        // The iterator points into the local copy of the requests, so the bytes are decoded before
        // that copy goes away.
        const auto& file = uploads[index].files.find(std::string(service::texts::kFileFieldName));
        if (file == uploads[index].files.end())
            return std::nullopt;
        const std::string& bytes = file->second.content;
        return platform::DecodeImage(
            {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    }

    // Keeps the page up to its '#' and appends the done route: ".../home.html#/gallery" becomes
    // ".../home.html" plus the route.
    std::string UploadDoneUrl() {
        return std::string(kGalleryPage).substr(0, std::string(kGalleryPage).find('#')) +
               std::string(texts::UploadDoneRoute);
    }

    service::testing::LoopbackServer server_;
    std::string reply_ = "stored";
    int status_ = 200;
};

// Width and height are those stored in the file, before the orientation applies; the uploaded size
// is the upright one.
struct SizeCase {
    int width;
    int height;
    int orientation;
    int uploaded_width;
    int uploaded_height;
    Corner red;  // where the stored top-left block is once upright
};

class UploadSize : public PhotoTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(UploadSize, ArrivesUprightWithinTheLargestSize) {
    const SizeCase c = GetParam();
    LaunchOnPage();
    const std::string file = PhotoFile(c.width, c.height, c.orientation);
    Delegate().UploadPhoto(12);
    ASSERT_TRUE(PickerShown());
    EXPECT_EQ(Picker().SourceType(), platform::ImagePickerSourceType::Camera);
    // Calls PickFile directly instead of Pick, because Pick would also run the queued work and the
    // state between the two steps could not be checked.
    ASSERT_TRUE(Picker().PickFile(file));
    EXPECT_FALSE(PickerShown());
    // The upload is background work: nothing has reached the service yet.
    EXPECT_TRUE(Uploads().empty());
    Host().RunUntilIdle();

    const auto uploaded = UploadedImage();
    ASSERT_TRUE(uploaded.has_value());
    EXPECT_EQ(uploaded->width, c.uploaded_width);
    EXPECT_EQ(uploaded->height, c.uploaded_height);
    // The size alone cannot tell a turn to the right from one to the left, or notice a half turn;
    // the place of the red block can.
    EXPECT_EQ(ColourAt(*uploaded, c.red), "red");
    EXPECT_EQ(RequestedUrls().back(), UploadDoneUrl());
}

// The longer upright side is limited to 1000. 4000x3000 shrinks by 1000/4000 to 1000x750. With
// orientation 6 the same file is 3000x4000 upright, so it arrives as 750x1000 with red at the top
// right. 500x400 is under the limit and keeps its size.
INSTANTIATE_TEST_SUITE_P(
    Photos, UploadSize,
    ::testing::Values(SizeCase{500, 400, 1, 500, 400, Corner::TopLeft},
                      SizeCase{4000, 3000, 1, 1000, 750, Corner::TopLeft},
                      SizeCase{3000, 4000, 1, 750, 1000, Corner::TopLeft},
                      SizeCase{1000, 500, 1, 1000, 500, Corner::TopLeft},
                      // A camera held upright writes its sensor's rows sideways and says so.
                      SizeCase{4000, 3000, 6, 750, 1000, Corner::TopRight},
                      SizeCase{400, 200, 6, 200, 400, Corner::TopRight},
                      SizeCase{400, 200, 3, 400, 200, Corner::BottomRight}));

// Follows the number -3 from the query of the page's command to the upload path, where it must
// keep its sign.
TEST_F(PhotoTest, ThePagesNumberReachesTheServiceInItsMultipartFormWithTheSessionValue) {
    LaunchOnPage();
    // The page's command, as the page sends it.
    Web().OfferNavigation("http://127.0.0.1:8080" + std::string(texts::CommandMarker) + "?" +
                          std::string(texts::CommandParam) + "=" +
                          std::string(texts::UploadPhotoCommand) + "&" +
                          std::string(texts::PhotoIdParam) + "=-3");
    Host().RunUntilIdle();
    ASSERT_TRUE(PickerShown());
    Pick(PhotoFile(64, 48));
    const auto uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1U);
    EXPECT_EQ(uploads[0].method, "POST");
    EXPECT_EQ(uploads[0].path, "/api/upload/-3/file");
    EXPECT_EQ(uploads[0].headers.find(std::string(service::texts::kRequestHeaderName))->second,
              kSession);
    // rfind from position 0 is a test for the prefix; the full header value goes on with the part
    // boundary.
    EXPECT_EQ(uploads[0].headers.find("Content-Type")->second.rfind("multipart/form-data", 0), 0U);
    ASSERT_EQ(uploads[0].files.size(), 1U);
    const auto& part = uploads[0].files.begin()->second;
    EXPECT_EQ(part.name, service::texts::kFileFieldName);
    EXPECT_EQ(part.filename, texts::PhotoFileName);
    // A JPEG of the photo: start marker first.
    ASSERT_GE(part.content.size(), 2U);
    // The cast is needed because char may be signed, and 0xFF would then compare as -1.
    EXPECT_EQ(static_cast<uint8_t>(part.content[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(part.content[1]), 0xD8);
    EXPECT_EQ(RequestedUrls().back(), UploadDoneUrl());
}

// A request's callback serves one pick: the later request overwrites the waiting one, and a
// finished pick leaves none behind.
TEST_F(PhotoTest, OneSharedPickerAndOnlyTheLastRequestsCallback) {
    LaunchOnPage();
    Delegate().UploadPhoto(7);
    const auto picker = CameraController::Picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<CameraDelegate>(picker->Delegate()), nullptr);
    // The second request while the picker is up replaces the first one's number.
    Delegate().UploadPhoto(8);
    EXPECT_EQ(CameraController::Picker(), picker);
    Pick(PhotoFile(64, 48));
    ASSERT_EQ(Uploads().size(), 1U);
    EXPECT_EQ(Uploads()[0].path, "/api/upload/8/file");

    // A picked image with no request waiting is dropped.
    Pick(PhotoFile(64, 48));
    EXPECT_EQ(Uploads().size(), 1U);
    EXPECT_TRUE(Host().AlbumImages().empty());
}

// Cancelling has to discard the callback for 7; if it stayed, the photo picked for the album could
// be uploaded as well.
TEST_F(PhotoTest, AfterACancelEachCommandWorksWithItsOwnCallback) {
    LaunchOnPage();
    Delegate().UploadPhoto(7);
    Picker().Cancel();
    Host().RunUntilIdle();
    EXPECT_FALSE(PickerShown());
    EXPECT_TRUE(Uploads().empty());

    Delegate().SavePhoto();
    ASSERT_TRUE(PickerShown());
    Pick(PhotoFile(64, 48, 6));
    EXPECT_TRUE(Uploads().empty());
    ASSERT_EQ(Host().AlbumImages().size(), 1U);
    // The album receives the photo with its orientation value intact, whereas an upload is turned
    // upright first.
    EXPECT_EQ(Host().AlbumImages()[0]->orientation, 6);
    EXPECT_EQ(log_.Count(texts::LogImageSaved), 1);

    Delegate().UploadPhoto(9);
    Pick(PhotoFile(64, 48));
    ASSERT_EQ(Uploads().size(), 1U);
    EXPECT_EQ(Uploads()[0].path, "/api/upload/9/file");
    // Still the one image from the save: uploading adds nothing to the album.
    EXPECT_EQ(Host().AlbumImages().size(), 1U);
}

TEST_F(PhotoTest, AFailedAlbumSaveIsOnlyLogged) {
    LaunchOnPage();
    Host().SetAlbumError("disk full");
    // Counted after the launch, so a later difference could come only from the command.
    const size_t loads = RequestedUrls().size();
    Delegate().SavePhoto();
    Pick(PhotoFile(64, 48));
    EXPECT_EQ(log_.Count("disk full"), 1);
    EXPECT_TRUE(VisibleAlertTitles().empty());
    EXPECT_EQ(RequestedUrls().size(), loads);
}

TEST_F(PhotoTest, AnImageThatDoesNotEncodeIsNotUploaded) {
    LaunchOnPage();
    Delegate().UploadPhoto(5);
    // Hands the picker's result over directly, with a default-constructed image in place of a
    // photo file. Encoding it fails, so the command ends with a log entry and no request.
    Picker().FinishPicking(
        {{std::string(texts::PickedImageKey), std::make_shared<const platform::Image>()}});
    Host().RunUntilIdle();
    EXPECT_TRUE(Uploads().empty());
    EXPECT_EQ(log_.Count(texts::LogPhotoNotEncoded), 1);
}

struct ReplyCase {
    const char* name;
    int status;
    const char* reply;
};

class FailedUpload : public PhotoTest, public ::testing::WithParamInterface<ReplyCase> {};

// The request does reach the service, but the page moves to the done route only after a successful
// answer with text in it. An empty body with status 200 therefore counts as a failure too.
TEST_P(FailedUpload, LeavesThePageWhereItWas) {
    status_ = GetParam().status;
    reply_ = GetParam().reply;
    LaunchOnPage();
    const size_t loads = RequestedUrls().size();
    Delegate().UploadPhoto(4);
    Pick(PhotoFile(64, 48));
    EXPECT_EQ(Uploads().size(), 1U);
    EXPECT_EQ(RequestedUrls().size(), loads);
    EXPECT_TRUE(VisibleAlertTitles().empty());
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Replies, FailedUpload,
                         ::testing::Values(ReplyCase{"EmptyReply", 200, ""},
                                           ReplyCase{"ServerError", 500, "broken"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ScaleCase {
    int width;
    int height;
    int orientation;
    bool same;  // the very image comes back
    int scaled_width;
    int scaled_height;
};

class Scale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scale, FitsTheUprightSizeAndNeverEnlarges) {
    const ScaleCase c = GetParam();
    // The lambda sets the orientation while the image can still be changed; the shared pointer
    // then holds it as const.
    auto image = std::make_shared<const platform::Image>([&] {
        platform::Image i = exhibra::testing::CornerPattern(c.width, c.height);
        i.orientation = c.orientation;
        return i;
    }());
    const auto scaled = AppDelegate::ScaleImage(image, 1000.0F, 1000.0F);
    // Compares pointers, not pixels: true means no new image was made.
    EXPECT_EQ(scaled == image, c.same);
    const platform::Size size = platform::UprightSize(*scaled);
    EXPECT_EQ(size.width, c.scaled_width);
    EXPECT_EQ(size.height, c.scaled_height);
}

// Only an image below the limit on both sides comes back itself; 1000x500 touches it and yields a
// new image of equal size. 3001x2000 gives 2000 * 1000 / 3001 = 666.4, cut to 666. 2000x1000 with
// orientation 6 is 1000x2000 upright, hence 500x1000.
INSTANTIATE_TEST_SUITE_P(Sizes, Scale,
                         ::testing::Values(ScaleCase{500, 400, 1, true, 500, 400},
                                           ScaleCase{1000, 500, 1, false, 1000, 500},
                                           ScaleCase{2000, 1000, 1, false, 1000, 500},
                                           ScaleCase{3001, 2000, 1, false, 1000, 666},
                                           ScaleCase{2000, 1000, 6, false, 500, 1000}));

TEST(StreamToBytes, CopiesTheWholeRestOfTheStream) {
    std::istringstream empty;
    EXPECT_TRUE(AppDelegate::StreamToBytes(empty).empty());
    // The explicit length keeps the bytes after the embedded zero, which would otherwise end the
    // string after two.
    const std::string data("\xFF\xD8\0\x01tail", 8);
    std::istringstream stream(data);
    // Reading one byte first shows that copying starts at the current position: 7 of the 8 bytes
    // are expected.
    stream.get();
    EXPECT_EQ(AppDelegate::StreamToBytes(stream),
              std::vector<uint8_t>(data.begin() + 1, data.end()));
}

}  // namespace
}  // namespace exhibra::app::testing
