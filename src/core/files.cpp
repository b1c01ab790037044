/*
 * Reads a file into a string with POSIX calls, looping until read reports the end, so the size
 * from fstat is only a first guess.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace exhibra::core {
namespace {

// Closes its descriptor on every way out, exceptions included; copying is deleted so that no
// descriptor is closed twice.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::string ReadWholeFile(const std::filesystem::path& path) {
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot read " + path.string());
    // Sized from the file's length up front, and grown should the file have grown meanwhile.
    std::string bytes(static_cast<size_t>(info.st_size > 0 ? info.st_size : 0) + 1, '\0');
    size_t used = 0;
    for (;;) {
        // read must be offered space each time, since a zero-length request would look like the
        // end. The extra byte lets a 10-byte file finish without growth: 10 bytes arrive, then 0.
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(file.get(), bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "cannot read " + path.string());
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace exhibra::core
