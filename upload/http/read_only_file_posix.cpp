/*
 * Opens a regular file, keeps the size it had at that moment and serves reads at given offsets
 * with pread, which leaves no file position to share between reads. Failures become HttpFileError
 * with the path and the system's text; the constructor closes the descriptor before such a throw,
 * because no destructor runs for a half-built object.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "upload/http/http_error.h"
#include "upload/http/read_only_file.h"

#include "storage/path_text.h"

namespace tarmikon {
namespace {

std::string ErrorText(int code) {
    return std::system_category().message(code);
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) : path_(PathText(path)) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        throw HttpFileError("cannot open the file " + path_ + ": " + ErrorText(errno));
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        // Kept before close, which may overwrite errno.
        const int error = errno;
        ::close(fd_);
        throw HttpFileError("cannot read the file " + path_ + ": " + ErrorText(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd_);
        throw HttpFileError("cannot read the file " + path_ + ": not a regular file");
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
}

ReadOnlyFile::~ReadOnlyFile() {
    ::close(fd_);
}

std::size_t ReadOnlyFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const {
    std::size_t total = 0;
    while (total < size) {
        const ssize_t got =
            ::pread(fd_, buffer + total, size - total, static_cast<off_t>(offset + total));
        // A signal broke the call before any byte came, so the same range is asked for again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw HttpFileError("cannot read the file " + path_ + ": " + ErrorText(errno));
        }
        // End of file: the caller gets the shorter count.
        if (got == 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    return total;
}

}  // namespace tarmikon
