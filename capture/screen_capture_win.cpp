#include "capture/screen_capture_win.h"

#include <algorithm>
#include <cstring>

#include "capture/bmp_file.h"
#include "storage/local_time_text.h"
#include "storage/settings_store.h"

namespace tarmikon {

namespace {

constexpr int kSettingMainSave = 3;       // ReadSettingInt
constexpr int kSettingMainDirectory = 1;  // ReadSettingString

// A BITMAPINFO with room for a full colour table or the three masks.
struct BitmapInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};

std::string ReplaceAll(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

bool DirectoryExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

ScreenBitmap::ScreenBitmap(UniqueBitmap bitmap, int width, int height)
    : bitmap_(std::move(bitmap)), width_(width), height_(height) {}

std::unique_ptr<ScreenBitmap> ScreenBitmap::Capture() {
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    WindowDc screen(nullptr);
    if (!screen.get()) {
        ThrowLastError("Cannot reach the screen");
    }
    UniqueBitmap bitmap(::CreateCompatibleBitmap(screen.get(), width, height));
    UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
    if (!bitmap || !memory) {
        ThrowLastError("Cannot create a bitmap of the screen");
    }
    const HGDIOBJ previous = ::SelectObject(memory.get(), bitmap.get());
    const BOOL copied = ::BitBlt(memory.get(), 0, 0, width, height, screen.get(), 0, 0, SRCCOPY);
    ::SelectObject(memory.get(), previous);
    if (!copied) {
        ThrowLastError("Cannot copy the screen");
    }
    return std::unique_ptr<ScreenBitmap>(new ScreenBitmap(std::move(bitmap), width, height));
}

DibImage ScreenBitmap::ReadBits(const DibImage& layout, int left, int top) const {
    WindowDc screen(nullptr);
    // GetDIBits reads whole rows from the bottom of a bitmap, so a block other than the whole
    // picture is first copied into a bitmap of its own.
    UniqueBitmap block;
    HBITMAP source = bitmap_.get();
    if (left != 0 || top != 0 || layout.width != width_ || layout.height != height_) {
        UniqueMemoryDc from(::CreateCompatibleDC(screen.get()));
        UniqueMemoryDc to(::CreateCompatibleDC(screen.get()));
        block.reset(::CreateCompatibleBitmap(screen.get(), layout.width, layout.height));
        if (!from || !to || !block) {
            ThrowLastError("Cannot create a bitmap of the screen");
        }
        const HGDIOBJ oldFrom = ::SelectObject(from.get(), bitmap_.get());
        const HGDIOBJ oldTo = ::SelectObject(to.get(), block.get());
        const BOOL copied =
            ::BitBlt(to.get(), 0, 0, layout.width, layout.height, from.get(), left, top, SRCCOPY);
        ::SelectObject(to.get(), oldTo);
        ::SelectObject(from.get(), oldFrom);
        if (!copied) {
            ThrowLastError("Cannot copy the screen");
        }
        source = block.get();
    }

    BitmapInfo info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = layout.width;
    info.header.biHeight = layout.height;  // bottom-up, as DibImage stores rows
    info.header.biPlanes = 1;
    info.header.biBitCount = layout.bitsPerPixel;
    info.header.biCompression = layout.bitsPerPixel == 16 ? BI_BITFIELDS : BI_RGB;
    DibImage image = layout;
    image.pixels.resize(image.stride() * static_cast<size_t>(image.height));
    const int rows =
        ::GetDIBits(screen.get(), source, 0, static_cast<UINT>(layout.height), image.pixels.data(),
                    reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    if (rows != layout.height) {
        ThrowLastError("Cannot read the screen's pixels");
    }
    if (layout.bitsPerPixel <= 8) {
        const size_t entries = size_t{1} << layout.bitsPerPixel;
        image.palette.resize(entries);
        std::memcpy(image.palette.data(), info.colors, entries * sizeof(RGBQUAD));
    } else if (layout.bitsPerPixel == 16) {
        uint32_t masks[3];
        std::memcpy(masks, info.colors, sizeof(masks));
        image.redMask = masks[0];
        image.greenMask = masks[1];
        image.blueMask = masks[2];
    }
    return image;
}

DibImage ScreenBitmap::ToDib() const {
    WindowDc screen(nullptr);
    int depth = ::GetDeviceCaps(screen.get(), BITSPIXEL);
    if (!IsSupportedDepth(static_cast<uint16_t>(depth))) {
        depth = 32;
    }
    DibImage layout;
    layout.width = width_;
    layout.height = height_;
    layout.bitsPerPixel = static_cast<uint16_t>(depth);
    layout.SetDefaultMasks();
    return ReadBits(layout, 0, 0);
}

DibImage ScreenBitmap::Crop(int left, int top, int width, int height) const {
    DibImage layout;
    layout.width = width;
    layout.height = height;
    layout.bitsPerPixel = 24;
    return ReadBits(layout, left, top);
}

std::string BitmapHandOffPath() {
    return AppDataDir() + "temp~bmp.tk";
}
std::string PngHandOffPath() {
    return AppDataDir() + "temp~png.tk";
}

void SaveHandOffBitmap(const DibImage& image) {
    // Written beside the hand-off file and put in its place in one step, so the file is never
    // seen half written.
    const std::string path = BitmapHandOffPath();
    const std::string fresh = path + ".new";
    SaveBmp(image, fresh);
    if (!::MoveFileExA(fresh.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = ::GetLastError();
        ::DeleteFileA(fresh.c_str());
        ::SetLastError(code);
        ThrowLastError("Cannot write file \"" + path + "\"");
    }
}

std::unique_ptr<ScreenBitmap> CaptureScreen(bool writeToFile) {
    std::unique_ptr<ScreenBitmap> capture = ScreenBitmap::Capture();
    if (!writeToFile) {
        return capture;
    }
    SaveHandOffBitmap(capture->ToDib());
    return nullptr;
}

void ConvertToPng(DibImage bitmap) {
    PngImage png;
    png.Assign(std::move(bitmap));
    png.SaveToFile(PngHandOffPath());
    if (ReadSettingInt(kSettingMainSave, MissingSettingsFile::UseReadDefaults) == 1) {
        SaveCopyToFolder(png);
    }
}

std::string DatedCopyName() {
    const std::string time = ReplaceAll(LocalTimeText(), ':', '_');
    const std::string date = ReplaceAll(LocalDateText(), '.', '_');
    return time + "_" + date + ".png";
}

void SaveCopyToFolder(PngImage& png) {
    if (!DirectoryExists(
            ReadSettingString(kSettingMainDirectory, MissingSettingsFile::UseReadDefaults))) {
        // One level only; a failure shows up as the failed save below.
        ::CreateDirectoryA(
            ReadSettingString(kSettingMainDirectory, MissingSettingsFile::UseReadDefaults).c_str(),
            nullptr);
    }
    const std::string name = DatedCopyName();
    png.SaveToFile(ReadSettingString(kSettingMainDirectory, MissingSettingsFile::UseReadDefaults) +
                   "\\" + name);
}

}  // namespace tarmikon
