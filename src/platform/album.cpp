/*
 * Encodes an image as JPEG and stores it under an unused, time-based name in a folder. SaveToAlbum
 * encodes first, so an empty result leaves the folder untouched; WriteTemporary then puts the
 * bytes in a hidden file beside the final names, and a hard link publishes the finished file. Hard
 * links work only within one file system, so the temporary file has to live in the target folder
 * itself.
 */
#include "platform/album.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "platform/media.h"

namespace exhibra::platform {
namespace {

// Writes the bytes to a new temporary file in `folder` and flushes them; its path, or empty.
std::filesystem::path WriteTemporary(const std::filesystem::path& folder,
                                     const std::vector<uint8_t>& bytes, std::string& error) {
    std::string pattern = (folder / ".exhibra-photo-XXXXXX").string();
    // mkstemp fills in the X characters in place, so it needs a writable buffer, and `pattern`
    // holds the real path from here on.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return {};
    }
    size_t written = 0;
    // write may take fewer bytes than offered, so each round continues at `written`; an
    // interrupted call is repeated without advancing.
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    const bool ok = written == bytes.size() && fsync(fd) == 0;
    // The error text is taken now because the fchmod, close and unlink calls below may overwrite
    // errno.
    if (!ok)
        error = std::strerror(errno);
    // The photo should be readable like any other the user keeps there.
    fchmod(fd, 0644);
    close(fd);
    if (!ok) {
        unlink(pattern.c_str());
        return {};
    }
    return pattern;
}

}  // namespace

std::filesystem::path AlbumFolder() {
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    if (pictures != nullptr && *pictures != '\0')
        return pictures;
    return std::filesystem::path(g_get_home_dir()) / "Pictures";
}

AlbumSave SaveToAlbum(const Image& image, const std::filesystem::path& folder, core::DateTime now,
                      double quality) {
    AlbumSave result;
    const std::vector<uint8_t> bytes = EncodeJpeg(image, quality);
    if (bytes.empty()) {
        result.error = "no image to save";
        return result;
    }
    std::error_code fs_error;
    std::filesystem::create_directories(folder, fs_error);
    std::string error;
    const std::filesystem::path temporary = WriteTemporary(folder, bytes, error);
    if (temporary.empty()) {
        result.error = fmt::format("cannot write in {}: {}", folder.string(), error);
        return result;
    }
    const std::string stem =
        fmt::format("Exhibra_{:04}{:02}{:02}_{:02}{:02}{:02}", now.Year(), now.Month(), now.Day(),
                    now.Hour(), now.Minute(), now.Second());
    // The first try is the plain stem and later ones add a number, so a second photo within the
    // same second ends in "_2.jpg". A taken name moves on to the next number; any other link
    // failure sets the error and ends the loop.
    for (int n = 1; n < 10000 && !result.error; ++n) {
        const auto name = folder / (n == 1 ? stem + ".jpg" : fmt::format("{}_{}.jpg", stem, n));
        // A hard link never replaces an existing file: a taken name fails with EEXIST.
        if (link(temporary.c_str(), name.c_str()) == 0) {
            result.file = name;
            break;
        }
        if (errno != EEXIST)
            result.error = fmt::format("cannot save {}: {}", name.string(), std::strerror(errno));
    }
    // This removes only the temporary name: after a successful link the photo's data stays
    // reachable through the new one.
    unlink(temporary.c_str());
    if (result.file.empty() && !result.error)
        result.error = "no free file name in " + folder.string();
    if (result.error)
        result.file.clear();
    return result;
}

}  // namespace exhibra::platform
