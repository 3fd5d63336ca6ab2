/*
 * Opens, measures, positions and closes C stdio files, and turns errno values into exceptions that
 * name the path. The functions that return a plain result leave the reason in errno, which the
 * caller can pass to FileError. A written file should end in CloseWrittenFile, because the
 * UniqueCFile destructor drops the result of fclose.
 */
#include "capture/c_file.h"

#include <cerrno>
#include <system_error>

namespace tarmikon {

ImageFileError FileError(const char* action, const std::filesystem::path& path, int errorNumber) {
    const std::string name = PathText(path);
    return ImageFileError(name, std::string("Cannot ") + action + " file \"" + name +
                                    "\": " + std::generic_category().message(errorNumber));
}

UniqueCFile TryOpenFile(const std::filesystem::path& path, const char* mode) {
    errno = 0;
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return UniqueCFile(_wfopen(path.c_str(), wideMode.c_str()));
#else
    return UniqueCFile(std::fopen(path.c_str(), mode));
#endif
}

UniqueCFile OpenFile(const std::filesystem::path& path, const char* mode, const char* action) {
    UniqueCFile file = TryOpenFile(path, mode);
    if (!file) {
        // TryOpenFile clears errno first, so zero here means the library gave no reason and EIO
        // stands in.
        throw FileError(action, path, errno != 0 ? errno : EIO);
    }
    return file;
}

void RemoveFileQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

bool CloseWrittenFile(UniqueCFile& file) {
    errno = 0;
    const bool flushed = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    // Saved because fclose may overwrite errno, and the earlier failure is the one to report.
    const int flushError = errno;
    // release() gives up ownership before closing, so the deleter cannot close the same stream a
    // second time.
    const bool closed = std::fclose(file.release()) == 0;
    if (!flushed && flushError != 0) {
        errno = flushError;
    } else if (errno == 0 && !(flushed && closed)) {
        errno = EIO;
    }
    return flushed && closed;
}

bool SeekFile(std::FILE* file, int64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, offset, SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

int64_t FileLength(std::FILE* file) {
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0) {
        return -1;
    }
    const int64_t length = _ftelli64(file);
    if (_fseeki64(file, 0, SEEK_SET) != 0) {
        return -1;
    }
#else
    if (fseeko(file, 0, SEEK_END) != 0) {
        return -1;
    }
    const int64_t length = ftello(file);
    if (fseeko(file, 0, SEEK_SET) != 0) {
        return -1;
    }
#endif
    return length;
}

}  // namespace tarmikon
