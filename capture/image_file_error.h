#pragma once
// Errors of the picture files (BMP hand-off bitmaps, PNG files). Every message names the file.

#include <stdexcept>
#include <string>

namespace tarmikon {

// A file that cannot be opened, created, read or written; the message names the file and the
// system's reason, e.g. `Cannot create file "C:\x\temp~png.tk": Permission denied`.
class ImageFileError : public std::runtime_error {
  public:
    ImageFileError(const std::string& path, const std::string& message)
        : std::runtime_error(message), path_(path) {}
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A BMP file whose content is malformed or of a kind this program does not read; the message
// names the file and the fault, e.g. `"temp~bmp.tk" is not a valid bitmap: truncated pixel data`.
class BmpFormatError : public ImageFileError {
  public:
    using ImageFileError::ImageFileError;
};

}  // namespace tarmikon
