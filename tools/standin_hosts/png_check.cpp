/*
 * Runs a byte string through libpng's row reader and reports its size, or the reason it does not
 * decode. CheckPng tests the signature, binds a Reader to libpng as both input source and error
 * sink, and leaves the rest to Decode. ReadBytes and OnError get that Reader back from the
 * pointers libpng holds, so it must outlive the read structures. An error inside libpng leaves by
 * a long jump into Decode, which turns it into a false return.
 */
#include "tools/standin_hosts/png_check.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace tarmikon::standin {
namespace {

constexpr std::uint32_t kMaxSide = 1u << 15;
constexpr std::uint64_t kMaxPixels = 1u << 28;

struct Reader {
    std::string_view bytes;
    std::size_t offset = 0;
    std::string error;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
    Reader& reader = *static_cast<Reader*>(png_get_io_ptr(png));
    // The offset never passes the size, so the subtraction cannot wrap; adding count to the offset
    // instead could.
    if (reader.bytes.size() - reader.offset < count) {
        png_error(png, "the file ends inside the image");
    }
    std::memcpy(out, reader.bytes.data() + reader.offset, count);
    reader.offset += count;
}

// libpng requires that an error handler does not return. The message is copied into the Reader
// first, because CheckPng reads it after the jump.
void OnError(png_structp png, png_const_charp message) {
    static_cast<Reader*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

// Without a handler of its own, libpng would print warnings to stderr.
void OnWarning(png_structp, png_const_charp) {}

// The libpng read structures, freed on every path.
class PngReadHandle {
  public:
    explicit PngReadHandle(Reader* reader)
        : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, reader, OnError, OnWarning)),
          info_(png_ != nullptr ? png_create_info_struct(png_) : nullptr) {}
    ~PngReadHandle() { png_destroy_read_struct(&png_, &info_, nullptr); }
    PngReadHandle(const PngReadHandle&) = delete;
    PngReadHandle& operator=(const PngReadHandle&) = delete;
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

  private:
    png_structp png_;
    png_infop info_;
};

// The decoding itself, apart from the caller's C++ objects because png_longjmp skips destructors.
bool Decode(png_structp png, png_infop info, std::vector<png_byte>* row, PngCheck* result) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_info(png, info);
    result->width = png_get_image_width(png, info);
    result->height = png_get_image_height(png, info);
    // Tested before the row buffer is sized. 32768 x 8192 is exactly 2^28 pixels and passes; 32768
    // x 8193 does not. The product is taken in 64 bits.
    if (result->width > kMaxSide || result->height > kMaxSide ||
        std::uint64_t{result->width} * result->height > kMaxPixels) {
        png_error(png, "the image is too large");
    }
    // Must come before png_read_update_info, which settles the row size. It gives 7 passes for an
    // interlaced image and 1 otherwise.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    row->resize(png_get_rowbytes(png, info));
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t y = 0; y < result->height; ++y) {
            png_read_row(png, row->data(), nullptr);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

PngCheck CheckPng(std::string_view bytes) {
    PngCheck result;
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8)) {
        result.error = "not a PNG file (no PNG signature)";
        return result;
    }
    Reader reader;
    reader.bytes = bytes;
    PngReadHandle handle(&reader);
    if (handle.png() == nullptr || handle.info() == nullptr) {
        result.error = "libpng could not start";
        return result;
    }
    png_set_read_fn(handle.png(), &reader, ReadBytes);
    std::vector<png_byte> row;
    if (!Decode(handle.png(), handle.info(), &row, &result)) {
        result.error = "the PNG file does not decode: " + reader.error;
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace tarmikon::standin
