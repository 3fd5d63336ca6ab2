// Shot-to-link latency and the program's peak memory during the job, against the floor of the
// work. A Windows program, run under Wine by bench/shot_to_link_bench.sh, which puts real screen
// content on a private X server of the screen size wanted, runs the stand-in hosting services
// beside it and posts with curl on request:
//   shot_to_link_bench time <exchange folder, a Unix path> [rounds]
//   shot_to_link_bench peak <exchange folder> window|steps|floor
// Both need TARMIKON_STANDIN_PORTS (tests/services/with-standin.sh). The shots go to the stand-in
// HabrEffect (Main.Upload 3): one multipart post whose reply holds the link, the same exchange
// as the floor's single curl post.
//
// `time` runs one warm-up round and then the rounds, each of three parts:
// - the program step by step, on this thread: CaptureScreenImage (the screen read in bands into
//   the picture), SaveHandOffBitmap, HandOffBitmap::Take, its Load (decoding), ConvertToPng and
//   the client run, with a window port that only keeps the upload state;
// - the program as the user runs it: a full-screen shot as the tray's command takes it
//   (CaptureScreenImage, SaveHandOffBitmap, then TUploadForm::Show with the picture in memory,
//   which takes it over, deletes the hand-off file and starts the job), the job on its own thread
//   with every window effect handed to this (user-interface) thread, up to the caption "Готово!
//   Ссылка на скриншот" with the link in its box. Within the job, the end of decoding and encoding
//   is the job's reading of Main.Upload (its next step), seen by the settings port; the captions
//   are seen by a hook on the window;
// - the floor: the capture's BitBlt alone, the PNG floor of bench/png_floor.h (the same rows,
//   Sub filter and deflate into memory, zlib settings as the encoder) and curl posting the PNG of
//   the step-by-step part to the same stand-in endpoint with the same form field (its
//   time_total, so without curl's own start), run by the script outside Wine.
// The parts of a round run in turns, so the machine's load weighs on each alike. It prints each
// step's best and median time, the totals and the ratio of the total to the floor.
//
// `peak` prints how far the process's peak working set (the peak resident memory; Wine reads
// VmHWM) rises over the working set before the shot, against one picture + 8 MiB, for one part
// in a fresh process warmed up with a small picture: "window", the shot through the window as a
// whole and CaptureScreen(true) and the job apart; "steps", each step of the step-by-step part;
// "floor", the capture's BitBlt alone. The script resets the peak before each figure
// (/proc/<pid>/clear_refs). Memory freed by a step may stay resident (Wine's heaps and the C
// library under its X11 driver keep some), so a later step's figure includes what the earlier
// ones left: the figures are what the system sees the process hold.

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/png_floor.h"
#include "capture/screen_capture_win.h"
#include "services/standin_client.h"
#include "storage/app_data_sandbox.h"
#include "storage/setting_numbers.h"
#include "storage/settings_store.h"
#include "upload/program_settings_win.h"
#include "upload/services/service_clients.h"
#include "upload/services/service_endpoints.h"
#include "upload/upload_form_win.h"
#include "upload/upload_progress_text.h"
#include "upload/upload_thread_win.h"

namespace tarmikon {
namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Mib(double bytes) {
    return bytes / (1024.0 * 1024.0);
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

// The settings store as the window and the job read it. It notes when the job, on its own
// thread, first reads Main.Save: that is the job's next step after encoding the PNG.
class WatchedSettings : public ProgramSettings {
  public:
    void Arm() {
        userInterfaceThread_ = ::GetCurrentThreadId();
        seen_ = false;
    }
    // When the job read Main.Save; call once the job has ended.
    std::optional<Clock::time_point> ConversionEnd() const {
        return seen_ ? std::optional(conversionEnd_) : std::nullopt;
    }

    int32_t ReadSettingInt(int number) override {
        if (number == kMainSave && ::GetCurrentThreadId() != userInterfaceThread_ &&
            !seen_.exchange(true)) {
            conversionEnd_ = Clock::now();
        }
        return ProgramSettings::ReadSettingInt(number);
    }

  private:
    DWORD userInterfaceThread_ = 0;
    std::atomic<bool> seen_{false};
    Clock::time_point conversionEnd_;
};

// A window for the client run of the step-by-step part: it shows nothing and keeps only what a
// client needs of the window (cookies, the upload state).
class QuietWindow : public UploadWindowPort {
  public:
    void SetCaption(const std::string&) override {}
    void ShowSignInWarning() override {}
    CookieStore& CookieManager() override { return cookies_; }
    ProgressHandlers WindowProgressHandlers() override { return {}; }
    UploadState& State() override { return state_; }

  private:
    CookieStore cookies_;
    UploadState state_;
};

// When the upload window took the captions that mark the job's progress, from a hook on its
// window procedure (the captions are set on the user-interface thread).
class CaptionClock {
  public:
    explicit CaptionClock(TUploadForm& form) : form_(form) {
        clock_ = this;
        original_ = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
            form.handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CaptionClock::Hook)));
    }
    ~CaptionClock() {
        ::SetWindowLongPtrW(form_.handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        clock_ = nullptr;
    }
    CaptionClock(const CaptionClock&) = delete;
    CaptionClock& operator=(const CaptionClock&) = delete;

    void Reset() {
        waiting.reset();
        done.reset();
        failure.clear();
    }

    std::optional<Clock::time_point> waiting;  // "Ожидание ответа от ": the body is sent
    std::optional<Clock::time_point> done;  // "Готово!": the link is in its box
    std::string failure;                    // an error caption, if any

  private:
    static LRESULT CALLBACK Hook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        CaptionClock* self = clock_;
        if (message == WM_SETTEXT && lParam != 0) {
            const Clock::time_point now = Clock::now();
            const std::string caption = WideToUtf8(reinterpret_cast<const wchar_t*>(lParam));
            if (StartsWith(caption, kWaitingCaption) && !self->waiting) {
                self->waiting = now;
            } else if (caption == kDoneCaption && !self->done) {
                self->done = now;
            } else if (StartsWith(caption, kErrorCaption)) {
                self->failure = caption;
            }
        }
        return ::CallWindowProcW(self->original_, window, message, wParam, lParam);
    }

    static inline CaptionClock* clock_ = nullptr;
    TUploadForm& form_;
    WNDPROC original_ = nullptr;
};

// Runs the message loop until `done` holds; throws after two minutes.
void PumpUntil(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (Clock::now() > end) {
            throw std::runtime_error("the upload job did not end within two minutes");
        }
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
}

// The per-user data folder of the benchmark, with the settings of a user who uploads to the
// stand-in HabrEffect and keeps no dated copy.
class BenchSetup {
  public:
    BenchSetup() {
        AllSettings settings = FirstRunSettings();
        settings.mainUpload = kHabrEffect;
        settings.mainSave = 0;
        settings.otherHistory = 1;
        WriteAllSettings(settings);
        ::WritePrivateProfileStringA("Services", "HabrEffect", standin_.Url("habreffect").c_str(),
                                     (sandbox_.dataDir() + "setting.ini").c_str());
    }

  private:
    testing::AppDataSandbox sandbox_;
    testing::StandinHosts standin_ = testing::StandinHosts::FromEnvironment();
};

// One shot as the user takes it: CaptureScreen(true), then the upload window, up to the link.
struct WindowShot {
    double capture = 0;  // CaptureScreen(true): BitBlt, pixels, hand-off write
    double show = 0;     // TUploadForm::Show: the hand-off bitmap taken over, the job started
    double convert = 0;  // in the job: decoding and ConvertToPng
    double upload = 0;   // in the job: the client run and the link shown
    double reply = 0;    // of that, from the body sent to the link shown
    double total = 0;    // the shot to the link in its box
};

WindowShot ShootThroughWindow(TUploadForm& form, CaptionClock& captions,
                              WatchedSettings& settings) {
    captions.Reset();
    settings.Arm();
    const Clock::time_point start = Clock::now();
    DibImage picture = CaptureScreenImage();
    SaveHandOffBitmap(picture);
    const Clock::time_point captured = Clock::now();
    form.Show(std::move(picture));
    const Clock::time_point shown = Clock::now();
    PumpUntil([&] { return !form.JobRunning(); });
    form.Close();
    if (!captions.failure.empty()) {
        throw std::runtime_error("the upload failed: " + captions.failure);
    }
    const std::optional<Clock::time_point> converted = settings.ConversionEnd();
    if (!captions.done || !captions.waiting || !converted) {
        throw std::runtime_error("the upload window did not show the link");
    }
    WindowShot shot;
    shot.capture = Milliseconds(captured - start);
    shot.show = Milliseconds(shown - captured);
    shot.convert = Milliseconds(*converted - shown);
    shot.upload = Milliseconds(*captions.done - *converted);
    shot.reply = Milliseconds(*captions.done - *captions.waiting);
    shot.total = Milliseconds(*captions.done - start);
    return shot;
}

// The Windows path of a folder that Wine reaches through drive Z:.
std::string WinePath(std::string unixPath) {
    std::replace(unixPath.begin(), unixPath.end(), '/', '\\');
    return "Z:" + unixPath;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the script does outside Wine on request, through files in the exchange folder: the
// request "curl <n>" or "reset <n>" in "request", the answer in "result-<n>", "ok ..." or
// "failed <why>". "curl" posts "round.png" with curl and answers its time_total in seconds;
// "reset" resets the peak resident memory of this process (the Wine process) through its
// /proc/<pid>/clear_refs, which only the script can reach: under Wine, a Windows path into /proc
// is opened by the Wine server, so "self" there is the server.
class ScriptSide {
  public:
    explicit ScriptSide(const std::string& unixFolder) : folder_(WinePath(unixFolder) + "\\") {}

    // Milliseconds of curl's post of the file `png`.
    double Curl(const std::string& png) {
        if (!::CopyFileA(png.c_str(), (folder_ + "round.png").c_str(), FALSE)) {
            ThrowLastError("Cannot copy the PNG for curl");
        }
        std::istringstream answer(Ask("curl"));
        double seconds = 0;
        answer >> seconds;
        return seconds * 1000.0;
    }

    void ResetPeakMemory() { Ask("reset"); }

  private:
    // Sends `request` and returns the answer after its "ok".
    std::string Ask(const std::string& request) {
        const int number = ++requests_;
        const std::string path = folder_ + "request";
        // Binary: the script reads the number as written, without a carriage return.
        std::ofstream(path + ".new", std::ios::binary) << request << " " << number << "\n";
        if (!::MoveFileExA((path + ".new").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            ThrowLastError("Cannot send a request to the script");
        }
        const std::string result = folder_ + "result-" + std::to_string(number);
        const auto end = Clock::now() + std::chrono::minutes(1);
        while (::GetFileAttributesA(result.c_str()) == INVALID_FILE_ATTRIBUTES) {
            if (Clock::now() > end) {
                throw std::runtime_error("the script did not answer \"" + request +
                                         "\" (run this through bench/shot_to_link_bench.sh)");
            }
            ::Sleep(5);
        }
        const std::string answer = ReadWholeFile(result);
        ::DeleteFileA(result.c_str());
        if (!StartsWith(answer, "ok")) {
            throw std::runtime_error("the script's " + request + " failed: " + answer);
        }
        return answer.substr(2);
    }

    std::string folder_;
    int requests_ = 0;
};

// The capture's BitBlt alone, into a bitmap made beforehand as the capture makes it.
double TimeBitBlt() {
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    WindowDc screen(nullptr);
    UniqueBitmap bitmap(::CreateCompatibleBitmap(screen.get(), width, height));
    UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
    if (!bitmap || !memory) {
        ThrowLastError("Cannot create a bitmap of the screen");
    }
    const HGDIOBJ previous = ::SelectObject(memory.get(), bitmap.get());
    const Clock::time_point start = Clock::now();
    const BOOL copied = ::BitBlt(memory.get(), 0, 0, width, height, screen.get(), 0, 0, SRCCOPY);
    ::GdiFlush();
    const Clock::time_point end = Clock::now();
    ::SelectObject(memory.get(), previous);
    if (!copied) {
        ThrowLastError("Cannot copy the screen");
    }
    return Milliseconds(end - start);
}

// The rows of the table, each with its time in every round.
enum Row {
    kStepBitBlt,
    kStepWrite,
    kStepTake,
    kStepDecode,
    kStepEncode,
    kStepUpload,
    kStepSum,
    kWindowCapture,
    kWindowShow,
    kWindowConvert,
    kWindowUpload,
    kWindowReply,
    kWindowTotal,
    kFloorBitBlt,
    kFloorPng,
    kFloorCurl,
    kFloorTotal,
    kRowCount
};

const char* const kRowLabels[kRowCount] = {
    "  capture: screen into the picture (CaptureScreenImage)",
    "  BMP hand-off write (SaveHandOffBitmap, capture freed)",
    "  BMP hand-off read (HandOffBitmap::Take)",
    "  BMP decoding (HandOffBitmap::Load)",
    "  PNG encoding (ConvertToPng)",
    "  upload and reply (client run, quiet window port)",
    "  sum of the steps",
    "  capture + hand-off write (CaptureScreen(true))",
    "  window shown, shot taken over (TUploadForm::Show)",
    "  job: BMP decoding + PNG encoding",
    "  job: upload and reply, link shown",
    "    of that, reply after the body (marquee to link)",
    "  total: shot to link in the window",
    "  BitBlt alone",
    "  PNG floor (Sub filter + deflate into memory)",
    "  curl -F, same PNG to the same endpoint",
    "  total floor",
};

struct Series {
    std::vector<double> values;
    double Best() const { return *std::min_element(values.begin(), values.end()); }
    double Median() const {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const size_t middle = sorted.size() / 2;
        return sorted.size() % 2 != 0 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }
};

struct RoundFigures {
    double row[kRowCount] = {};
    size_t pictureBytes = 0;
    size_t pngBytes = 0;
    size_t floorBytes = 0;
};

// The program step by step, then the floor of this very picture.
void StepsAndFloor(WatchedSettings& settings, ScriptSide& script, RoundFigures& figures) {
    double* row = figures.row;
    Clock::time_point start = Clock::now();
    auto lap = [&start](double& into) {
        const Clock::time_point now = Clock::now();
        into = Milliseconds(now - start);
        start = now;
    };
    {
        const DibImage image = CaptureScreenImage();
        lap(row[kStepBitBlt]);
        SaveHandOffBitmap(image);
    }
    lap(row[kStepWrite]);
    HandOffBitmap handOff = HandOffBitmap::Take(std::nullopt);
    lap(row[kStepTake]);
    DibImage picture = handOff.Load();
    lap(row[kStepDecode]);
    figures.pictureBytes = picture.pixels.size();
    bench::PngFloorInput floor(picture);  // prepared outside the timing

    start = Clock::now();
    ConvertToPng(std::move(picture));
    lap(row[kStepEncode]);
    QuietWindow window;
    bool called = false;
    const std::string link =
        UploadToService(settings.ReadSettingInt(kMainUpload), window, settings, &called);
    lap(row[kStepUpload]);
    if (!called || link.empty()) {
        throw std::runtime_error("the client run gave no link");
    }
    const std::string png = PngHandOffPath();
    figures.pngBytes = ReadWholeFile(png).size();
    row[kStepSum] = row[kStepBitBlt] + row[kStepWrite] + row[kStepTake] + row[kStepDecode] +
                    row[kStepEncode] + row[kStepUpload];

    row[kFloorBitBlt] = TimeBitBlt();
    start = Clock::now();
    figures.floorBytes = floor.Run();
    lap(row[kFloorPng]);
    row[kFloorCurl] = script.Curl(png);
    ::DeleteFileA(png.c_str());
    row[kFloorTotal] = row[kFloorBitBlt] + row[kFloorPng] + row[kFloorCurl];
}

void Round(TUploadForm& form, CaptionClock& captions, WatchedSettings& settings, ScriptSide& script,
           int round, RoundFigures& figures) {
    auto throughWindow = [&] {
        const WindowShot shot = ShootThroughWindow(form, captions, settings);
        figures.row[kWindowCapture] = shot.capture;
        figures.row[kWindowShow] = shot.show;
        figures.row[kWindowConvert] = shot.convert;
        figures.row[kWindowUpload] = shot.upload;
        figures.row[kWindowReply] = shot.reply;
        figures.row[kWindowTotal] = shot.total;
    };
    if (round % 2 == 0) {
        throughWindow();
        StepsAndFloor(settings, script, figures);
    } else {
        StepsAndFloor(settings, script, figures);
        throughWindow();
    }
}

int Time(const std::string& exchangeFolder, int rounds) {
    if (rounds < 1) {
        throw std::invalid_argument("the number of rounds must be at least 1");
    }
    BenchSetup setup;
    WatchedSettings settings;
    ScriptSide script(exchangeFolder);
    TUploadForm form(settings);
    CaptionClock captions(form);

    RoundFigures figures;
    Round(form, captions, settings, script, 0, figures);  // warm-up: first calls, first pages
    Series series[kRowCount];
    std::vector<double> ratios;
    std::vector<double> stepRatios;
    for (int round = 1; round <= rounds; ++round) {
        Round(form, captions, settings, script, round, figures);
        for (int row = 0; row < kRowCount; ++row) {
            series[row].values.push_back(figures.row[row]);
        }
        ratios.push_back(figures.row[kWindowTotal] / figures.row[kFloorTotal]);
        stepRatios.push_back(figures.row[kStepSum] / figures.row[kFloorTotal]);
        std::fprintf(stderr, "round %d: shot to link %.1f ms, floor %.1f ms\n", round,
                     figures.row[kWindowTotal], figures.row[kFloorTotal]);
    }

    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    std::printf(
        "shot to link, %dx%d screen: picture %.1f MiB, PNG %.2f MiB (the floor's zlib "
        "stream %.2f MiB); %d rounds after a warm-up, wall-clock ms\n",
        width, height, Mib(static_cast<double>(figures.pictureBytes)),
        Mib(static_cast<double>(figures.pngBytes)), Mib(static_cast<double>(figures.floorBytes)),
        rounds);
    auto print = [&](int row) {
        std::printf("%-56s %9.1f %9.1f\n", kRowLabels[row], series[row].Best(),
                    series[row].Median());
    };
    std::printf("%-56s %9s %9s\n", "", "best", "median");
    std::printf("the program, step by step on one thread:\n");
    for (int row = kStepBitBlt; row <= kStepSum; ++row) {
        print(row);
    }
    std::printf("the program through the upload window (job on its thread):\n");
    for (int row = kWindowCapture; row <= kWindowTotal; ++row) {
        print(row);
    }
    std::printf("the floor:\n");
    for (int row = kFloorBitBlt; row <= kFloorTotal; ++row) {
        print(row);
    }
    Series ratio{ratios};
    Series stepRatio{stepRatios};
    const double bestRatio = series[kWindowTotal].Best() / series[kFloorTotal].Best();
    // The goal: 1.5 times the floor at 1920x1080, 1.35 times at 3840x2160 (the fixed costs
    // weigh less on a larger screen).
    const double target = ::GetSystemMetrics(SM_CXSCREEN) >= 3840 ? 1.35 : 1.5;
    std::printf(
        "ratio shot to link / floor: best %.2f, median of the rounds %.2f (target <= "
        "%.2f: %s)\n",
        bestRatio, ratio.Median(), target, ratio.Median() <= target ? "met" : "NOT MET");
    std::printf("ratio sum of the steps / floor: best %.2f, median of the rounds %.2f\n",
                series[kStepSum].Best() / series[kFloorTotal].Best(), stepRatio.Median());
    return 0;
}

// The process's memory counters; Wine fills them from /proc/self/status (WorkingSetSize is
// VmRSS, PeakWorkingSetSize VmHWM).
PROCESS_MEMORY_COUNTERS MemoryCounters() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
        ThrowLastError("Cannot read the memory counters");
    }
    return counters;
}

// Has the script reset the peak working set to the working set now, and checks that it did.
void ResetPeak(ScriptSide& script) {
    script.ResetPeakMemory();
    const PROCESS_MEMORY_COUNTERS counters = MemoryCounters();
    if (counters.PeakWorkingSetSize > counters.WorkingSetSize + (1u << 20)) {
        throw std::runtime_error("the peak memory was not reset");
    }
}

double WorkingSet() {
    return static_cast<double>(MemoryCounters().WorkingSetSize);
}

// The peak working set during `work` over `baseline`, in bytes.
double PeakRise(ScriptSide& script, double baseline, const std::function<void()>& work) {
    ResetPeak(script);
    work();
    return static_cast<double>(MemoryCounters().PeakWorkingSetSize) - baseline;
}

// The budget and how each figure is printed against it.
class PeakReport {
  public:
    PeakReport() {
        WindowDc screen(nullptr);
        width_ = ::GetSystemMetrics(SM_CXSCREEN);
        height_ = ::GetSystemMetrics(SM_CYSCREEN);
        depth_ = static_cast<uint16_t>(::GetDeviceCaps(screen.get(), BITSPIXEL));
        picture_ = static_cast<double>(DibImage::StrideFor(width_, depth_)) * height_;
        budget_ = picture_ + 8.0 * 1024 * 1024;
    }
    void Header(const char* part, double before) const {
        std::printf(
            "peak memory over the working set before (%.1f MiB), %dx%d at %u bits: "
            "picture %.1f MiB, budget one picture + 8 MiB = %.1f MiB; %s:\n",
            Mib(before), width_, height_, depth_, Mib(picture_), Mib(budget_), part);
    }
    void Line(const char* label, double rise) const {
        std::printf("%-56s %7.1f MiB = %4.2f pictures%s\n", label, Mib(rise), rise / picture_,
                    rise <= budget_ ? "" : "  OVER the budget");
    }

  private:
    int width_;
    int height_;
    uint16_t depth_;
    double picture_;
    double budget_;
};

// One part of the peak memory figures, in a process of its own: after a warm-up with a small
// picture (which loads what the first shot loads), the process holds no picture and no memory
// freed by an earlier one. Every allocator involved (Wine's heaps, the C library under Wine's
// X11 driver) may keep freed memory resident and give it out again, which would hide a later
// shot's use of it.
int Peak(const std::string& exchangeFolder, const std::string& part) {
    BenchSetup setup;
    ScriptSide script(exchangeFolder);
    WatchedSettings settings;
    TUploadForm form(settings);
    CaptionClock captions(form);
    {
        WindowDc screen(nullptr);
        UniqueBitmap small(::CreateCompatibleBitmap(screen.get(), 64, 48));
        UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
        const HGDIOBJ previous = ::SelectObject(memory.get(), small.get());
        ::BitBlt(memory.get(), 0, 0, 64, 48, screen.get(), 0, 0, SRCCOPY);
        ::SelectObject(memory.get(), previous);
    }
    SaveHandOffBitmap(DibImage::Create(64, 48, 32));
    form.Show();
    PumpUntil([&] { return !form.JobRunning(); });
    form.Close();
    if (!captions.failure.empty()) {
        throw std::runtime_error("the warm-up upload failed: " + captions.failure);
    }

    const PeakReport report;
    const double before = WorkingSet();
    if (part == "window") {
        const double capture = PeakRise(script, before, [] { CaptureScreen(true); });
        const double job = PeakRise(script, before, [&] {
            form.Show();
            PumpUntil([&] { return !form.JobRunning(); });
            form.Close();
        });
        if (!captions.failure.empty()) {
            throw std::runtime_error("the upload failed: " + captions.failure);
        }
        report.Header("the program through the upload window", before);
        report.Line("  shot to link", std::max(capture, job));
        report.Line("    CaptureScreen(true)", capture);
        report.Line("    the job, window shown to link", job);
    } else if (part == "steps") {
        report.Header("the program step by step, peak during each step", before);
        DibImage image;
        report.Line("  capture: screen into the picture (CaptureScreenImage)",
                    PeakRise(script, before, [&] { image = CaptureScreenImage(); }));
        report.Line("  BMP hand-off write (SaveHandOffBitmap)",
                    PeakRise(script, before, [&] { SaveHandOffBitmap(image); }));
        image = DibImage();
        HandOffBitmap handOff;
        report.Line("  BMP hand-off read (HandOffBitmap::Take)",
                    PeakRise(script, before, [&] { handOff = HandOffBitmap::Take(std::nullopt); }));
        report.Line("  BMP decoding (HandOffBitmap::Load)",
                    PeakRise(script, before, [&] { image = handOff.Load(); }));
        report.Line("  PNG encoding (ConvertToPng)",
                    PeakRise(script, before, [&] { ConvertToPng(std::move(image)); }));
        QuietWindow window;
        report.Line("  upload and reply (client run)", PeakRise(script, before, [&] {
                        const int service = settings.ReadSettingInt(kMainUpload);
                        if (UploadToService(service, window, settings).empty()) {
                            throw std::runtime_error("the client run gave no link");
                        }
                    }));
        ::DeleteFileA(PngHandOffPath().c_str());
    } else if (part == "floor") {
        report.Header("the floor", before);
        report.Line("  BitBlt alone, into a new bitmap",
                    PeakRise(script, before, [] { TimeBitBlt(); }));
    } else {
        throw std::invalid_argument("no peak memory part \"" + part + "\"");
    }
    return 0;
}

}  // namespace
}  // namespace tarmikon

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if ((args.size() == 2 || args.size() == 3) && args[0] == "time") {
            return tarmikon::Time(args[1], args.size() == 3 ? std::stoi(args[2]) : 5);
        }
        if (args.size() == 3 && args[0] == "peak") {
            return tarmikon::Peak(args[1], args[2]);
        }
        std::fprintf(stderr,
                     "usage: shot_to_link_bench time <exchange folder> [rounds]\n"
                     "       shot_to_link_bench peak <exchange folder> window|steps|floor\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "shot_to_link_bench: %s\n", error.what());
        return 1;
    }
}
