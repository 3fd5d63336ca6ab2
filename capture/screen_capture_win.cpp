#include "capture/screen_capture_win.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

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

bool DirectoryExists(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Screen rows copied by one BitBlt. A copy from the screen may pass through a temporary picture of
// the block's size (Wine reads the block from the X server so): bands keep that small.
constexpr size_t kBandBytes = size_t{2} << 20;

int BandRows(const DibImage& layout) {
    const size_t rows = std::max<size_t>(1, kBandBytes / layout.stride());
    return static_cast<int>(std::min<size_t>(rows, static_cast<size_t>(layout.height)));
}

// The BITMAPINFO of `layout` with `rows` rows, bottom-up.
BitmapInfo InfoFor(const DibImage& layout, int rows) {
    BitmapInfo info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = layout.width;
    info.header.biHeight = rows;
    info.header.biPlanes = 1;
    info.header.biBitCount = layout.bitsPerPixel;
    if (layout.bitsPerPixel == 16 || layout.hasCustomMasks()) {
        info.header.biCompression = BI_BITFIELDS;
        const uint32_t masks[3] = {layout.redMask, layout.greenMask, layout.blueMask};
        std::memcpy(info.colors, masks, sizeof masks);
    } else {
        info.header.biCompression = BI_RGB;
        if (!layout.palette.empty()) {
            std::memcpy(info.colors, layout.palette.data(),
                        layout.palette.size() * sizeof(RGBQUAD));
            info.header.biClrUsed = static_cast<DWORD>(layout.palette.size());
        }
    }
    return info;
}

// A picture of the primary display's size in the display's own pixel format: its depth when a
// DIB can have it (else 32 bits), with the masks or colour table that the display uses, as a
// one-pixel bitmap of the screen reports them. No pixels.
DibImage DisplayLayout(HDC screen) {
    DibImage layout;
    layout.width = ::GetSystemMetrics(SM_CXSCREEN);
    layout.height = ::GetSystemMetrics(SM_CYSCREEN);
    if (layout.width <= 0 || layout.height <= 0) {
        throw std::runtime_error("The screen has no size");
    }
    const int depth = ::GetDeviceCaps(screen, BITSPIXEL);
    layout.bitsPerPixel =
        IsSupportedDepth(static_cast<uint16_t>(depth)) ? static_cast<uint16_t>(depth) : 32;
    layout.SetDefaultMasks();
    if (layout.bitsPerPixel == 16 || layout.bitsPerPixel <= 8) {
        UniqueBitmap probe(::CreateCompatibleBitmap(screen, 1, 1));
        BitmapInfo info = InfoFor(layout, 1);
        info.header.biWidth = 1;
        info.header.biClrUsed = 0;
        uint8_t pixel[4] = {};
        if (!probe || ::GetDIBits(screen, probe.get(), 0, 1, pixel,
                                  reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) != 1) {
            ThrowLastError("Cannot read the screen's pixel format");
        }
        if (layout.bitsPerPixel == 16) {
            uint32_t masks[3];
            std::memcpy(masks, info.colors, sizeof masks);
            layout.redMask = masks[0];
            layout.greenMask = masks[1];
            layout.blueMask = masks[2];
        } else {
            layout.palette.resize(size_t{1} << layout.bitsPerPixel);
            std::memcpy(layout.palette.data(), info.colors,
                        layout.palette.size() * sizeof(RGBQUAD));
        }
    }
    return layout;
}

// A DIB section in the layout of `layout` with `rows` rows; `bits` belong to the bitmap.
struct DibSection {
    DibSection(HDC screen, const DibImage& layout, int rows) {
        const BitmapInfo info = InfoFor(layout, rows);
        void* pixels = nullptr;
        bitmap.reset(::CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&info),
                                        DIB_RGB_COLORS, &pixels, nullptr, 0));
        if (!bitmap || pixels == nullptr) {
            ThrowLastError("Cannot create a bitmap of the screen");
        }
        bits = static_cast<uint8_t*>(pixels);
    }
    UniqueBitmap bitmap;
    uint8_t* bits = nullptr;
};

// Copies `rows` screen rows from `top` to row `targetTop` of the bitmap selected into `target`.
void CopyScreenRows(HDC screen, HDC target, int width, int top, int rows, int targetTop) {
    if (!::BitBlt(target, 0, targetTop, width, rows, screen, 0, top, SRCCOPY)) {
        ThrowLastError("Cannot copy the screen");
    }
}

}  // namespace

ScreenBitmap::ScreenBitmap(UniqueBitmap bitmap, const uint8_t* bits, DibImage layout)
    : bitmap_(std::move(bitmap)), bits_(bits), layout_(std::move(layout)) {}

std::unique_ptr<ScreenBitmap> ScreenBitmap::Capture() {
    WindowDc screen(nullptr);
    if (!screen.get()) {
        ThrowLastError("Cannot reach the screen");
    }
    DibImage layout = DisplayLayout(screen.get());
    if (layout.bitsPerPixel == 16) {
        // Held at 32 bits: the 16-bit format that the system reports for its bitmaps may keep
        // fewer bits than the display shows (Wine reports 5-5-5 on an X display of 5-6-5), and
        // the block cut from this capture must be the pixels the user saw.
        layout.bitsPerPixel = 32;
        layout.SetDefaultMasks();
    }
    DibSection section(screen.get(), layout, layout.height);
    UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
    if (!memory) {
        ThrowLastError("Cannot create a bitmap of the screen");
    }
    {
        const SelectedObject selected(memory.get(), section.bitmap.get());
        if (!selected.Selected()) {
            ThrowLastError("Cannot copy the screen");
        }
        const int band = BandRows(layout);
        for (int top = 0; top < layout.height; top += band) {
            CopyScreenRows(screen.get(), memory.get(), layout.width, top,
                           std::min(band, layout.height - top), top);
        }
    }
    ::GdiFlush();
    return std::unique_ptr<ScreenBitmap>(
        new ScreenBitmap(std::move(section.bitmap), section.bits, std::move(layout)));
}

DibImage CaptureScreenImage() {
    WindowDc screen(nullptr);
    if (!screen.get()) {
        ThrowLastError("Cannot reach the screen");
    }
    const DibImage layout = DisplayLayout(screen.get());
    const int band = BandRows(layout);
    const size_t stride = layout.stride();
    DibSection section(screen.get(), layout, band);
    UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
    if (!memory) {
        ThrowLastError("Cannot create a bitmap of the screen");
    }
    DibImage image = layout;
    image.pixels.resize(stride * static_cast<size_t>(layout.height));
    const SelectedObject selected(memory.get(), section.bitmap.get());
    if (!selected.Selected()) {
        ThrowLastError("Cannot copy the screen");
    }
    for (int top = 0; top < layout.height; top += band) {
        const int rows = std::min(band, layout.height - top);
        CopyScreenRows(screen.get(), memory.get(), layout.width, top, rows, 0);
        ::GdiFlush();
        // Both store rows bottom-up: the band's top `rows` rows end its memory, and in the
        // picture they are the block whose first stored row is screen row top + rows - 1.
        std::memcpy(image.rowFromTop(top + rows - 1),
                    section.bits + static_cast<size_t>(band - rows) * stride,
                    static_cast<size_t>(rows) * stride);
    }
    return image;
}

DibImage ScreenBitmap::ToDib() const {
    ::GdiFlush();
    DibImage image = layout_;
    image.pixels.assign(bits_, bits_ + layout_.stride() * static_cast<size_t>(layout_.height));
    return image;
}

DibImage ScreenBitmap::Crop(int left, int top, int width, int height) const {
    DibImage block = DibImage::Create(width, height, 24);
    WindowDc screen(nullptr);
    const DibSection target(screen.get(), block, height);
    UniqueMemoryDc from(::CreateCompatibleDC(screen.get()));
    UniqueMemoryDc to(::CreateCompatibleDC(screen.get()));
    if (!from || !to) {
        ThrowLastError("Cannot create a bitmap of the screen");
    }
    {
        const SelectedObject source(from.get(), bitmap_.get());
        const SelectedObject destination(to.get(), target.bitmap.get());
        if (!source.Selected() || !destination.Selected() ||
            !::BitBlt(to.get(), 0, 0, width, height, from.get(), left, top, SRCCOPY)) {
            ThrowLastError("Cannot copy the screen");
        }
    }
    ::GdiFlush();
    std::memcpy(block.pixels.data(), target.bits, block.pixels.size());
    return block;
}

std::filesystem::path BitmapHandOffPath() {
    return AppDataDir() / L"temp~bmp.tk";
}
std::filesystem::path PngHandOffPath() {
    return AppDataDir() / L"temp~png.tk";
}

void SaveHandOffBitmap(const DibImage& image) {
    // Written beside the hand-off file and put in its place in one step, so the file is never
    // seen half written.
    const std::filesystem::path path = BitmapHandOffPath();
    const std::filesystem::path fresh = path.native() + L".new";
    SaveBmp(image, fresh);
    if (!::MoveFileExW(fresh.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = ::GetLastError();
        ::DeleteFileW(fresh.c_str());
        ::SetLastError(code);
        ThrowLastFileError("Cannot write file", path);
    }
}

std::unique_ptr<ScreenBitmap> CaptureScreen(bool writeToFile) {
    if (!writeToFile) {
        return ScreenBitmap::Capture();
    }
    SaveHandOffBitmap(CaptureScreenImage());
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
    // Other formats than the Russian one may hold what no file name can ("12/16/2026" would
    // name folders that do not exist, and every copy would fail): those become "_" too.
    std::string name = time + "_" + date;
    for (char& c : name) {
        if (std::strchr("\\/:*?\"<>|", c) != nullptr || static_cast<unsigned char>(c) < 32) {
            c = '_';
        }
    }
    return name + ".png";
}

void SaveCopyToFolder(PngImage& png) {
    // The setting holds the folder in the ANSI code page (a folder named outside it is stored by
    // its short name); the calls take it wide.
    const auto folder = [] {
        return std::filesystem::path(AnsiToWide(
            ReadSettingString(kSettingMainDirectory, MissingSettingsFile::UseReadDefaults)));
    };
    if (!DirectoryExists(folder())) {
        // One level only; a failure shows up as the failed save below.
        ::CreateDirectoryW(folder().c_str(), nullptr);
    }
    const std::string name = DatedCopyName();
    png.SaveToFile(folder().native() + L"\\" + AnsiToWide(name));
}

}  // namespace tarmikon
