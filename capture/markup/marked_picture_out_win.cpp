/*
 * Cuts a block out of the 32-bit marked picture and hands it on, either to the clipboard or to a
 * PNG file. CopyRegion makes a 24-bit image, which both ways out take by value and move into the
 * PNG encoder. The encoder writes to a file, so the clipboard's PNG goes through a short-lived
 * file in the data folder and is read back as bytes. For a saved picture AskPngPath supplies the
 * path that SavePicturePng writes to.
 */
#include "capture/markup/marked_picture_out_win.h"

#include <commdlg.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "capture/png_image.h"
#include "capture/screen_capture_win.h"
#include "storage/path_text.h"
#include "storage/settings_store.h"
#include "win32/clipboard.h"
#include "win32/win32_util.h"

namespace tarmikon {

namespace {

// A PNG of `picture` in a file of the data folder, removed when this goes.
class PngInDataFolder {
  public:
    PngInDataFolder(DibImage picture, const char* name) : path_(AppDataDir() / name) {
        PngImage png;
        png.Assign(std::move(picture));
        png.SaveToFile(path_);
    }
    ~PngInDataFolder() { ::DeleteFileW(path_.c_str()); }
    PngInDataFolder(const PngInDataFolder&) = delete;
    PngInDataFolder& operator=(const PngInDataFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::vector<uint8_t> Bytes() const {
        std::ifstream file(path_, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
        // A file that could not be opened has failbit set without eofbit and raises here;
        // otherwise an empty PNG would go on as if it were the picture.
        if (!file.good() && !file.eof()) {
            throw std::runtime_error("Cannot read file \"" + PathText(path_) + "\"");
        }
        return bytes;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace

DibImage CopyRegion(const PixelView& picture, const PixelRect& region) {
    // Clipped to the picture, so the row pointers below stay within its pixels even when the
    // region reaches past an edge.
    const PixelRect r = Intersection(region, picture.Extent());
    DibImage image = DibImage::Create(r.right - r.left, r.bottom - r.top, 24);
    for (int y = 0; y < image.height; ++y) {
        const uint32_t* from = picture.At(r.left, r.top + y);
        uint8_t* to = image.rowFromTop(y);
        for (int x = 0; x < image.width; ++x) {
            // The low byte goes first, giving the blue, green, red order of a 24-bit bitmap:
            // 0x00123456 becomes 56, 34, 12, and the top byte is dropped.
            to[3 * x] = static_cast<uint8_t>(from[x]);
            to[3 * x + 1] = static_cast<uint8_t>(from[x] >> 8);
            to[3 * x + 2] = static_cast<uint8_t>(from[x] >> 16);
        }
    }
    return image;
}

void CopyPictureToClipboard(HWND owner, DibImage picture) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = picture.width;
    header.biHeight = picture.height;  // bottom-up, as DibImage holds it
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(picture.pixels.size());
    // CF_DIB is the header followed directly by the pixels, with no file header. The copy has to
    // be made before `picture` is moved into the PNG below.
    std::vector<uint8_t> dib(sizeof header + picture.pixels.size());
    std::memcpy(dib.data(), &header, sizeof header);
    std::memcpy(dib.data() + sizeof header, picture.pixels.data(), picture.pixels.size());
    const PngInDataFolder png(std::move(picture), "temp~clip.tk");
    // Programs that register the same name get the same format number, which is how others find
    // the PNG.
    const UINT pngFormat = ::RegisterClipboardFormatW(L"PNG");
    if (pngFormat == 0) {
        ThrowLastError("Cannot put the picture on the clipboard");
    }
    // The bytes are read here while `png` is alive; its destructor deletes the file on return and
    // also when an exception leaves the function.
    PutOnClipboard(owner, {{CF_DIB, dib}, {pngFormat, png.Bytes()}});
}

std::optional<std::wstring> AskPngPath(HWND owner) {
    std::wstring file = AnsiToWide(DatedCopyName());
    // The dialog writes its answer over the suggested name in this buffer, so it is enlarged to
    // 1040 characters first.
    file.resize(MAX_PATH * 4, L'\0');
    // The filter is a list of null-terminated pairs closed by one more null; c_str() supplies that
    // last one.
    const std::wstring filter = Utf8ToWide("Рисунок PNG (*.png)") + L'\0' + L"*.png" + L'\0';
    const std::wstring title = Utf8ToWide("Сохранить снимок");
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = title.c_str();
    dialog.lpstrDefExt = L"png";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!::GetSaveFileNameW(&dialog)) {
        // A false result means either cancel or failure, and an error code of 0 marks the cancel.
        const DWORD error = ::CommDlgExtendedError();
        if (error != 0) {
            throw std::runtime_error("The save dialog failed (error " + std::to_string(error) +
                                     ")");
        }
        return std::nullopt;
    }
    // Built from c_str() to end at the first null; returning `file` itself would carry the unused
    // rest of the buffer into the path.
    return std::wstring(file.c_str());
}

void SavePicturePng(DibImage picture, const std::wstring& path) {
    // Written beside the chosen file and moved over it in one step: a failure never leaves a
    // half-written picture under the chosen name.
    std::filesystem::path written(path);
    // Appended to the whole name, so "shot.png" is written as "shot.png.new" in the same folder
    // and the move is a rename.
    written += L".new";
    PngImage png;
    png.Assign(std::move(picture));
    png.SaveToFile(written);
    if (!::MoveFileExW(written.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // DeleteFileW may change the last error, so the move's code is kept and put back for the
        // message.
        const DWORD code = ::GetLastError();
        ::DeleteFileW(written.c_str());
        ::SetLastError(code);
        ThrowLastFileError("Cannot write file", path);
    }
}

}  // namespace tarmikon
