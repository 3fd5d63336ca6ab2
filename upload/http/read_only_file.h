#pragma once
// A file opened for reading by a multipart file part: other programs may read it meanwhile but
// not write it (on Windows the open shares reading only; POSIX has no such lock, so a file that
// changes size there is caught when it is sent). Reads are positional, so a body can be sent
// again from its start.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tarmikon {

class ReadOnlyFile {
  public:
    // Opens `path` (on Windows by its wide name). Raises HttpFileError when the file cannot be
    // opened.
    explicit ReadOnlyFile(const std::filesystem::path& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // The size when the file was opened.
    std::uint64_t Size() const { return size_; }
    // Reads up to `size` bytes at `offset`; fewer only at the end of the file. Raises
    // HttpFileError on a read error.
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const;

  private:
    std::string path_;  // as messages write it (UTF-8)
    std::uint64_t size_ = 0;
#ifdef _WIN32
    void* handle_;  // HANDLE
#else
    int fd_;
#endif
};

}  // namespace tarmikon
