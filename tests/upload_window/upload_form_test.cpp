// The upload window with its job, under Wine on a real X server, against loopback servers in the
// test process: the captions and progress states as the user sees them, the link, the hand-off
// files, the history line, the clipboard, closing the window, a second shot, failures.

#include "upload/upload_form_win.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>

#include "capture/bmp_file.h"
#include "capture/screen_capture_win.h"
#include "screen/pattern_window.h"
#include "storage/app_data_sandbox.h"
#include "storage/setting_numbers.h"
#include "storage/settings_store.h"
#include "upload/http/loopback_server.h"
#include "upload/program_settings_win.h"
#include "upload_window/window_watch.h"

namespace tarmikon {
namespace {

using testing::AppDataSandbox;
using testing::CaptionRecorder;
using testing::FileExists;
using testing::LoopbackServer;
using testing::PumpUntil;
using testing::ReadFileBytes;
using testing::Reply;
using testing::ScriptedReply;
using testing::Seen;
using testing::StartsWith;

const std::string kLink = "http://127.0.0.1/i/42.png";
std::string HabrEffectPage(const std::string& link) {
    return "<input readonly=\"readonly\" value=\"" + link + "\" />";
}

// A noisy picture that compresses badly, so its upload takes many pieces.
DibImage NoisyPicture(int width, int height, uint32_t seed) {
    DibImage image = DibImage::Create(width, height, 24);
    for (uint8_t& byte : image.pixels) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    return image;
}

class UploadFormTest : public ::testing::Test {
  protected:
    // Settings that upload to HabrEffect at `server` and keep a history.
    void UseServer(const LoopbackServer& server, int upload = 3) {
        AllSettings settings = FirstRunSettings();
        settings.mainUpload = upload;
        settings.otherHistory = 1;
        WriteAllSettings(settings);
        const std::string ini = sandbox_.dataDir() + "setting.ini";
        ::WritePrivateProfileStringA("Services", "HabrEffect", server.Url("").c_str(), ini.c_str());
    }
    std::string DataFile(const char* name) const { return sandbox_.dataDir() + name; }
    std::string History() const {
        return FileExists(DataFile("history.txt")) ? ReadFileBytes(DataFile("history.txt")) : "";
    }
    // The job has ended (and its last caption is shown).
    static bool Finished(const TUploadForm& form) { return !form.JobRunning(); }
    static std::string ButtonText(const TUploadForm& form) {
        wchar_t text[64] = {};
        ::GetWindowTextW(form.button(), text, 64);
        return WideToUtf8(text);
    }
    // The PNG that request `request` carried, from its signature to the end of IEND.
    static std::string PngOf(const std::string& request) {
        const size_t start = request.find("\x89PNG\r\n\x1a\n");
        const size_t end = request.find("IEND", start);
        return start == std::string::npos || end == std::string::npos
                   ? ""
                   : request.substr(start, end + 8 - start);
    }

    AppDataSandbox sandbox_;
    ProgramSettings settings_;
};

TEST_F(UploadFormTest, AFullUploadShowsEveryStateAndEndsWithTheLink) {
    // A real capture of a screen showing a noisy picture.
    testing::PatternWindow picture(testing::NoiseColor);
    CaptureScreen(true);
    // The reply waits a while, so the waiting state can be seen.
    LoopbackServer server(
        {ScriptedReply{Reply("200 OK", {}, HabrEffectPage(kLink)), ScriptedReply::Then::Close,
                       false, std::chrono::milliseconds(1500)}});
    UseServer(server);

    TUploadForm form(settings_);
    CaptionRecorder recorder(form);
    form.Show();
    ASSERT_TRUE(PumpUntil([&] { return Finished(form); })) << recorder.last();

    const std::vector<Seen>& seen = recorder.seen();
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front().caption, "Соеденение с 127.0.0.1");
    int lastPercent = -1;
    size_t i = 1;
    std::regex progress(R"(Загружено (\d+)% \((\d+) кб из (\d+) кб\))");
    for (; i < seen.size() && StartsWith(seen[i].caption, "Загружено "); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(seen[i].caption, match, progress)) << seen[i].caption;
        const int percent = std::stoi(match[1]);
        EXPECT_GE(percent, lastPercent);
        lastPercent = percent;
        EXPECT_TRUE(seen[i].barVisible);
        EXPECT_FALSE(seen[i].marquee);
    }
    EXPECT_GT(i, 1u) << "no progress was shown";
    // However the reports were coalesced, the last one before the waiting caption is 100%.
    EXPECT_EQ(lastPercent, 100);
    ASSERT_LT(i + 1, seen.size());
    EXPECT_EQ(seen[i].caption, "Ожидание ответа от 127.0.0.1");
    EXPECT_TRUE(seen[i].marquee);
    EXPECT_EQ(seen[i + 1].caption, "Готово! Ссылка на скриншот");
    EXPECT_TRUE(seen[i + 1].linkVisible);

    EXPECT_FALSE(::IsWindowVisible(form.progressBar()));
    wchar_t text[256] = {};
    ::GetWindowTextW(form.linkBox(), text, 256);
    EXPECT_EQ(WideToUtf8(text), kLink);
    EXPECT_FALSE(FileExists(DataFile("temp~bmp.tk")));
    EXPECT_FALSE(FileExists(DataFile("temp~png.tk")));
    EXPECT_TRUE(std::regex_match(History(), std::regex(".+ / .+ \\| " + kLink + "\r\n")))
        << History();

    // "В буфер" puts the link box's text on the clipboard, as ANSI and as Unicode text.
    ::SendMessageW(form.button(), BM_CLICK, 0, 0);
    ASSERT_TRUE(::OpenClipboard(nullptr));
    const auto clipboardText = [](UINT format) {
        const HANDLE data = ::GetClipboardData(format);
        const void* bytes = data ? ::GlobalLock(data) : nullptr;
        std::string text;
        if (bytes != nullptr) {
            text = format == CF_UNICODETEXT ? WideToUtf8(static_cast<const wchar_t*>(bytes))
                                            : std::string(static_cast<const char*>(bytes));
            ::GlobalUnlock(data);
        }
        return text;
    };
    EXPECT_EQ(clipboardText(CF_UNICODETEXT), kLink);
    EXPECT_EQ(clipboardText(CF_TEXT), kLink);
    ::CloseClipboard();

    // The server got a real PNG of the whole screen.
    const std::string request = server.Requests().at(0);
    const size_t png = request.find("\x89PNG\r\n\x1a\n");
    ASSERT_NE(png, std::string::npos);
    const auto be32 = [&](size_t at) {
        return (uint32_t{static_cast<uint8_t>(request[at])} << 24) |
               (uint32_t{static_cast<uint8_t>(request[at + 1])} << 16) |
               (uint32_t{static_cast<uint8_t>(request[at + 2])} << 8) |
               uint32_t{static_cast<uint8_t>(request[at + 3])};
    };
    EXPECT_EQ(be32(png + 16), static_cast<uint32_t>(::GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(be32(png + 20), static_cast<uint32_t>(::GetSystemMetrics(SM_CYSCREEN)));
}

TEST_F(UploadFormTest, ClosingWhileWaitingCutsTheRequestAndTheNextShotStartsAfresh) {
    // The first upload's reply never comes; the second one is answered.
    LoopbackServer server([](size_t index, const std::string&) {
        if (index == 0) {
            return ScriptedReply{"", ScriptedReply::Then::Hold};
        }
        return ScriptedReply{Reply("200 OK", {}, HabrEffectPage(kLink))};
    });
    UseServer(server);
    SaveHandOffBitmap(NoisyPicture(64, 64, 1));

    TUploadForm form(settings_);
    CaptionRecorder recorder(form);
    form.Show();
    ASSERT_TRUE(PumpUntil([&] { return StartsWith(recorder.last(), "Ожидание ответа от "); }));
    ASSERT_TRUE(form.State().HasCurrentHttp());

    form.Close();
    EXPECT_FALSE(::IsWindowVisible(form.handle()));
    // Cut by the close: the server never answers, and no time bound of the job comes this soon
    // (how fast the cut is: bench/http_cut_bench.sh).
    ASSERT_TRUE(PumpUntil([&] { return !form.State().HasCurrentHttp(); }, std::chrono::seconds(30)))
        << "the request was not cut";

    const size_t seenBefore = recorder.seen().size();
    SaveHandOffBitmap(NoisyPicture(64, 64, 2));
    form.Show();
    // A fresh showing: new controls, the bar in percentage mode and empty, no link.
    ASSERT_GT(recorder.seen().size(), seenBefore);
    EXPECT_EQ(recorder.seen()[seenBefore].caption, "Соеденение с 127.0.0.1");
    EXPECT_TRUE(::IsWindowVisible(form.progressBar()));
    EXPECT_EQ(::GetWindowLongPtrW(form.progressBar(), GWL_STYLE) & PBS_MARQUEE, 0);
    EXPECT_EQ(::SendMessageW(form.progressBar(), PBM_GETPOS, 0, 0), 0);
    EXPECT_FALSE(::IsWindowVisible(form.linkBox()));
    ASSERT_TRUE(PumpUntil([&] { return Finished(form); })) << recorder.last();
    EXPECT_EQ(recorder.last(), "Готово! Ссылка на скриншот");
    // One history line: the cut upload left none.
    EXPECT_TRUE(std::regex_match(History(), std::regex(".+ \\| " + kLink + "\r\n"))) << History();
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(UploadFormTest, ShowingTheVisibleWindowAgainStartsNoSecondJob) {
    LoopbackServer server(
        {ScriptedReply{Reply("200 OK", {}, HabrEffectPage(kLink)), ScriptedReply::Then::Close,
                       false, std::chrono::milliseconds(500)}});
    UseServer(server);
    SaveHandOffBitmap(NoisyPicture(32, 32, 3));

    TUploadForm form(settings_);
    CaptionRecorder recorder(form);
    form.Show();
    form.Show();
    ASSERT_TRUE(PumpUntil([&] { return Finished(form); }));
    form.Show();  // after the job, still visible: nothing new either
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));

    EXPECT_EQ(recorder.last(), "Готово! Ссылка на скриншот");
    EXPECT_EQ(recorder.seen().front().caption, "Соеденение с 127.0.0.1");
    int connecting = 0;
    for (const Seen& s : recorder.seen()) {
        connecting += StartsWith(s.caption, "Соеденение с ");
    }
    EXPECT_EQ(connecting, 1);
    EXPECT_EQ(server.Requests().size(), 1u);
}

// The size in the IHDR of the PNG that request `request` carried.
std::string PngSize(const std::string& request) {
    const size_t ihdr = request.find("IHDR");
    return ihdr == std::string::npos ? "" : request.substr(ihdr + 4, 8);
}
std::string Size(unsigned char width, unsigned char height) {
    return std::string("\0\0\0", 3) + static_cast<char>(width) + std::string("\0\0\0", 3) +
           static_cast<char>(height);
}

TEST_F(UploadFormTest, ShotsTakenWhileTheWindowIsVisibleAreEachUploadedInTurn) {
    // Each reply comes a while later and names its own link.
    LoopbackServer server([](size_t index, const std::string&) {
        return ScriptedReply{
            Reply("200 OK", {}, HabrEffectPage(kLink + "?" + std::to_string(index))),
            ScriptedReply::Then::Close, false, std::chrono::milliseconds(300)};
    });
    UseServer(server);

    TUploadForm form(settings_);
    CaptionRecorder recorder(form);
    form.Show(NoisyPicture(32, 32, 1));
    // Two more while the first job runs: they wait for it, then go one after the other.
    form.Show(NoisyPicture(40, 30, 2));
    form.Show(NoisyPicture(20, 10, 3));
    ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() == 3 && Finished(form); },
                          std::chrono::seconds(30)))
        << recorder.last();
    // One more while the window shows the last link: at once.
    form.Show(NoisyPicture(16, 8, 4));
    ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() == 4 && Finished(form); },
                          std::chrono::seconds(30)))
        << recorder.last();

    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(PngSize(requests[0]), Size(32, 32));
    EXPECT_EQ(PngSize(requests[1]), Size(40, 30));
    EXPECT_EQ(PngSize(requests[2]), Size(20, 10));
    EXPECT_EQ(PngSize(requests[3]), Size(16, 8));
    EXPECT_EQ(recorder.last(), "Готово! Ссылка на скриншот");
    EXPECT_TRUE(std::regex_match(History(), std::regex("(.+ \\| " + kLink + "\\?[0-3]\r\n){4}")))
        << History();
}

TEST_F(UploadFormTest, AShotWaitingBehindAClosedWindowGoesOnceTheCutJobHasEnded) {
    // The first reply never comes; the second is answered.
    LoopbackServer server([](size_t index, const std::string&) {
        if (index == 0) {
            return ScriptedReply{"", ScriptedReply::Then::Hold};
        }
        return ScriptedReply{Reply("200 OK", {}, HabrEffectPage(kLink))};
    });
    UseServer(server);

    TUploadForm form(settings_);
    CaptionRecorder recorder(form);
    form.Show(NoisyPicture(32, 32, 1));
    ASSERT_TRUE(PumpUntil([&] { return StartsWith(recorder.last(), "Ожидание ответа от "); }));
    form.Show(NoisyPicture(40, 30, 2));
    // Closing cuts the first upload; the shot taken since is not dropped with it.
    form.Close();
    ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() == 2 && Finished(form); },
                          std::chrono::seconds(30)))
        << recorder.last();
    EXPECT_TRUE(::IsWindowVisible(form.handle()));
    EXPECT_EQ(PngSize(server.Requests()[1]), Size(40, 30));
    EXPECT_EQ(recorder.last(), "Готово! Ссылка на скриншот");
}

TEST_F(UploadFormTest, FailedJobsSayWhyAndWriteNoHistory) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        int upload;
        std::string caption;
        bool pngLeft;  // and so "Повторить" offered
        size_t requests;
    };
    const Case cases[] = {
        {"error status",
         {Reply("500 Internal Server Error", {}, "down")},
         3,
         "Ошибка: HTTP/1.1 500 Internal Server Error",
         true,
         1},
        {"no link in the reply",
         {Reply("200 OK", {}, "<p>nothing</p>")},
         3,
         "Ошибка: ссылка не получена от 127.0.0.1",
         false,
         1},
        {"no such service", {Reply("200 OK")}, 7, "Ошибка: не выбран сервис (7)", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server({c.reply});
        UseServer(server, c.upload);
        SaveHandOffBitmap(NoisyPicture(16, 16, 4));

        TUploadForm form(settings_);
        CaptionRecorder recorder(form);
        form.Show();
        ASSERT_TRUE(PumpUntil([&] { return Finished(form); }));

        EXPECT_EQ(recorder.last(), c.caption);
        EXPECT_FALSE(::IsWindowVisible(form.linkBox()));
        EXPECT_FALSE(FileExists(DataFile("temp~bmp.tk")));
        EXPECT_EQ(FileExists(DataFile("temp~png.tk")), c.pngLeft);
        EXPECT_EQ(ButtonText(form), c.pngLeft ? "Повторить" : "В буфер");
        EXPECT_EQ(History(), "");
        EXPECT_EQ(server.Requests().size(), c.requests);
        ::DeleteFileA(DataFile("temp~png.tk").c_str());
    }
}

TEST_F(UploadFormTest, AHostThatDoesNotAnswerEndsTheUploadAndOffersARetry) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<LoopbackServer>()> host;
        DibImage picture;
    };
    Case cases[] = {
        {"accepts and stays silent",
         [] { return std::make_unique<LoopbackServer>(LoopbackServer::StaySilent{}); },
         NoisyPicture(40, 30, 31)},
        // A picture larger than the system's socket buffers: the send itself stalls.
        {"takes the head and stops reading",
         [] {
             return std::make_unique<LoopbackServer>(
                 std::vector<ScriptedReply>{{"", ScriptedReply::Then::Hold, true}});
         },
         NoisyPicture(2500, 1600, 32)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<LoopbackServer> server = c.host();
        UseServer(*server);
        TUploadForm form(settings_);
        // The 60 s of the program, shortened.
        form.State().StallLimit = std::chrono::milliseconds(1500);
        CaptionRecorder recorder(form);
        form.Show(std::move(c.picture));
        ASSERT_TRUE(PumpUntil([&] { return Finished(form); })) << recorder.last();

        EXPECT_EQ(recorder.last(), "Ошибка: нет ответа от 127.0.0.1");
        EXPECT_EQ(ButtonText(form), "Повторить");
        EXPECT_TRUE(FileExists(DataFile("temp~png.tk")));
        EXPECT_EQ(History(), "");
        ::DeleteFileA(DataFile("temp~png.tk").c_str());
    }
}

TEST_F(UploadFormTest, EachShowingAppearsWithItsOwnCaptionAndButton) {
    // The first showing ends offering "Повторить"; the next one must not appear with it.
    LoopbackServer server([](size_t index, const std::string&) {
        if (index == 0) {
            return ScriptedReply{Reply("500 Internal Server Error", {}, "down")};
        }
        return ScriptedReply{Reply("200 OK", {}, HabrEffectPage(kLink))};
    });
    UseServer(server);
    TUploadForm form(settings_);
    CaptionRecorder recorder(form);
    form.Show(NoisyPicture(16, 16, 33));
    ASSERT_TRUE(PumpUntil([&] { return Finished(form); }));
    ASSERT_EQ(ButtonText(form), "Повторить");
    form.Close();
    form.Show(NoisyPicture(16, 16, 34));
    ASSERT_TRUE(PumpUntil([&] { return Finished(form); }));
    EXPECT_EQ(recorder.last(), "Готово! Ссылка на скриншот");

    const std::pair<std::string, std::string> fresh{"Соеденение с 127.0.0.1", "В буфер"};
    ASSERT_EQ(recorder.shownWith().size(), 2u);
    EXPECT_EQ(recorder.shownWith()[0], fresh);
    EXPECT_EQ(recorder.shownWith()[1], fresh);
}

TEST_F(UploadFormTest, AFailedDatedCopyStopsTheJobBeforeAnyUpload) {
    LoopbackServer server({{Reply("200 OK", {}, HabrEffectPage(kLink))}});
    UseServer(server);
    AllSettings settings = FirstRunSettings();
    settings.mainUpload = 3;
    settings.otherHistory = 1;
    settings.mainSave = 1;
    settings.mainDirectory = sandbox_.root() + "\\missing\\copies";
    WriteAllSettings(settings);  // keeps the [Services] section
    SaveHandOffBitmap(NoisyPicture(16, 16, 5));

    TUploadForm form(settings_);
    CaptionRecorder recorder(form);
    form.Show();
    ASSERT_TRUE(PumpUntil([&] { return Finished(form); }));

    EXPECT_TRUE(StartsWith(recorder.last(), "Ошибка: ")) << recorder.last();
    EXPECT_FALSE(FileExists(DataFile("temp~bmp.tk")));
    EXPECT_TRUE(FileExists(DataFile("temp~png.tk")));
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(History(), "");
}

TEST_F(UploadFormTest, AShotDuringASlowEncodingCorruptsNeitherJob) {
    LoopbackServer server([](size_t, const std::string&) {
        return ScriptedReply{Reply("200 OK", {}, HabrEffectPage(kLink))};
    });
    UseServer(server);
    // A large first picture keeps the first job encoding for a while.
    SaveHandOffBitmap(NoisyPicture(3000, 2000, 6));

    TUploadForm form(settings_);
    CaptionRecorder recorder(form);
    form.Show();
    form.Close();
    // The next shot while the first job still encodes.
    SaveHandOffBitmap(NoisyPicture(40, 30, 7));
    form.Show();
    ASSERT_TRUE(PumpUntil([&] { return Finished(form); })) << recorder.last();

    EXPECT_EQ(recorder.last(), "Готово! Ссылка на скриншот");
    // The first job stopped at its next step, before its upload; the second uploaded its own
    // picture.
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const size_t png = requests[0].find("IHDR");
    ASSERT_NE(png, std::string::npos);
    EXPECT_EQ(requests[0].substr(png + 4, 8), std::string("\0\0\0\x28\0\0\0\x1e", 8));
    EXPECT_FALSE(FileExists(DataFile("temp~bmp.tk")));
    EXPECT_FALSE(FileExists(DataFile("temp~png.tk")));
    EXPECT_TRUE(std::regex_match(History(), std::regex(".+ \\| " + kLink + "\r\n"))) << History();
}

TEST_F(UploadFormTest, AFailedUploadIsRetriedWithTheSamePngAndTheCurrentSettings) {
    // The service is down: nothing listens at its address.
    std::string downUrl;
    {
        LoopbackServer gone(std::vector<ScriptedReply>{});
        downUrl = gone.Url("");
    }
    AllSettings settings = FirstRunSettings();
    settings.mainUpload = 3;
    settings.otherHistory = 1;
    WriteAllSettings(settings);
    const std::string ini = DataFile("setting.ini");
    ::WritePrivateProfileStringA("Services", "HabrEffect", downUrl.c_str(), ini.c_str());

    TUploadForm form(settings_);
    CaptionRecorder recorder(form);
    form.Show(NoisyPicture(48, 40, 8));
    ASSERT_TRUE(PumpUntil([&] { return Finished(form); }));
    EXPECT_EQ(recorder.last(), "Ошибка: нет связи с 127.0.0.1");
    EXPECT_EQ(ButtonText(form), "Повторить");
    const std::string kept = ReadFileBytes(DataFile("temp~png.tk"));
    EXPECT_EQ(History(), "");

    // The service is back, at another address; the retry reads the settings as they are now.
    LoopbackServer server({{Reply("200 OK", {}, HabrEffectPage(kLink))}});
    UseServer(server);
    const size_t seenBefore = recorder.seen().size();
    ::SendMessageW(form.button(), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Finished(form); }));

    ASSERT_GT(recorder.seen().size(), seenBefore);
    EXPECT_EQ(recorder.seen()[seenBefore].caption, "Соеденение с 127.0.0.1");
    EXPECT_EQ(recorder.last(), "Готово! Ссылка на скриншот");
    EXPECT_EQ(ButtonText(form), "В буфер");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(PngOf(server.Requests()[0]), kept) << "not the same PNG";
    EXPECT_FALSE(FileExists(DataFile("temp~png.tk")));
    EXPECT_TRUE(std::regex_match(History(), std::regex(".+ \\| " + kLink + "\r\n"))) << History();
}

// Settings whose first read of `hooked` (Main.Upload unless set) on the upload worker runs
// `atUpload` first.
class UploadReadHook : public ProgramSettings {
  public:
    std::function<void()> atUpload;
    int hooked = kMainUpload;
    int32_t ReadSettingInt(int number) override {
        if (number == hooked && ::GetCurrentThreadId() != uiThread_ && atUpload) {
            std::exchange(atUpload, nullptr)();
        }
        return ProgramSettings::ReadSettingInt(number);
    }

  private:
    DWORD uiThread_ = ::GetCurrentThreadId();
};

// Holds the upload worker at its first read of setting `number` until released, so that the test
// can act while the job is at that step.
class HeldRead {
  public:
    HeldRead(UploadReadHook& settings, int number) {
        settings.hooked = number;
        settings.atUpload = [this] {
            ::SetEvent(reached_.get());
            ::WaitForSingleObject(released_.get(), 30000);
        };
    }
    ~HeldRead() { Release(); }
    bool Reached() const { return ::WaitForSingleObject(reached_.get(), 0) == WAIT_OBJECT_0; }
    void Release() { ::SetEvent(released_.get()); }

  private:
    UniqueKernelHandle reached_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueKernelHandle released_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

TEST_F(UploadFormTest, ClosingStopsTheJobInEveryPhase) {
    struct Phase {
        const char* name;
        // The service's reply to the first request; the job is closed in the phase by `close`.
        ScriptedReply reply;
        bool signIn;
        std::function<void(TUploadForm&, UploadReadHook&, LoopbackServer&)> close;
        bool copyLeft;  // the dated copy is there afterwards: the job had got past it
    };
    const auto closeWhenHeldAt = [](int number) {
        return [number](TUploadForm& form, UploadReadHook& settings, LoopbackServer&) {
            HeldRead held(settings, number);
            form.Show(NoisyPicture(40, 30, 21));
            ASSERT_TRUE(PumpUntil([&] { return held.Reached(); }));
            form.Close();
        };
    };
    const auto closeWhenTheHostHas = [](const char* caption) {
        return [caption](TUploadForm& form, UploadReadHook&, LoopbackServer& server) {
            CaptionRecorder recorder(form);
            form.Show(NoisyPicture(40, 30, 22));
            ASSERT_TRUE(PumpUntil([&] {
                return server.Requests().size() == 1 && StartsWith(recorder.last(), caption);
            })) << recorder.last();
            form.Close();
        };
    };
    const Phase phases[] = {
        {"encoding",
         {Reply("200 OK", {}, HabrEffectPage(kLink))},
         false,
         [](TUploadForm& form, UploadReadHook&, LoopbackServer&) {
             // A large picture keeps the job encoding for a good while.
             form.Show(NoisyPicture(3000, 2000, 23));
             form.Close();
         },
         false},
        {"writing the dated copy",
         {Reply("200 OK", {}, HabrEffectPage(kLink))},
         false,
         closeWhenHeldAt(kMainSave),
         true},
        {"waiting for the previous job",
         {Reply("200 OK", {}, HabrEffectPage(kLink))},
         false,
         [](TUploadForm& form, UploadReadHook& settings, LoopbackServer&) {
             // The first job is held before its upload; closed, and the next shot's job waits
             // for it; closed again.
             HeldRead held(settings, kMainUpload);
             form.Show(NoisyPicture(40, 30, 24));
             ASSERT_TRUE(PumpUntil([&] { return held.Reached(); }));
             form.Close();
             form.Show(NoisyPicture(30, 40, 25));
             form.Close();
         },
         true},
        {"signing in",
         {"", ScriptedReply::Then::Hold},
         true,
         closeWhenTheHostHas("Авторизация на "),
         true},
        // The host takes the request's head and reads nothing more.
        {"transferring",
         {"", ScriptedReply::Then::Hold, true},
         false,
         closeWhenTheHostHas(""),
         true},
    };
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        LoopbackServer server({phase.reply});
        UseServer(server, phase.signIn ? 0 : 3);
        const std::string copies = sandbox_.root() + "\\copies";
        AllSettings settings = FirstRunSettings();
        settings.mainUpload = phase.signIn ? 0 : 3;
        settings.otherHistory = 1;
        settings.mainSave = 1;
        settings.mainDirectory = copies;
        settings.ipictureEnable = phase.signIn ? 1 : 0;
        WriteAllSettings(settings);  // keeps the [Services] section
        ::WritePrivateProfileStringA("Services", "IPicture", server.Url("").c_str(),
                                     DataFile("setting.ini").c_str());
        {
            UploadReadHook hooked;
            TUploadForm form(hooked);
            phase.close(form, hooked, server);
            EXPECT_FALSE(::IsWindowVisible(form.handle()));
            ASSERT_TRUE(PumpUntil([&] { return Finished(form); }));
        }
        // Nothing of the shot reached the host, and no history line was written.
        for (const std::string& request : server.Requests()) {
            EXPECT_TRUE(PngOf(request).empty())
                << "the picture reached the host: " << request.substr(0, request.find("\r\n"));
        }
        if (!phase.signIn) {
            EXPECT_LE(server.Requests().size(), phase.reply.beforeBody ? 1u : 0u);
        }
        EXPECT_EQ(History(), "");
        const bool copyLeft = ::GetFileAttributesA(copies.c_str()) != INVALID_FILE_ATTRIBUTES &&
                              !std::filesystem::is_empty(copies);
        EXPECT_EQ(copyLeft, phase.copyLeft);
        std::error_code ignored;
        std::filesystem::remove_all(copies, ignored);
        ::DeleteFileA(DataFile("history.txt").c_str());
    }
}

TEST_F(UploadFormTest, AStopJustBeforeTheTransferStartsStillCutsIt) {
    LoopbackServer server([](size_t, const std::string&) {
        return ScriptedReply{Reply("200 OK", {}, HabrEffectPage(kLink))};
    });
    UseServer(server);
    // The first job is held after its last look at its stop flag and before its client starts
    // a transfer; a newer shot stops it right then.
    UploadReadHook settings;
    UniqueKernelHandle reached(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueKernelHandle stopped(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    settings.atUpload = [&] {
        ::SetEvent(reached.get());
        ::WaitForSingleObject(stopped.get(), 30000);
    };
    TUploadForm form(settings);
    CaptionRecorder recorder(form);
    form.Show(NoisyPicture(50, 20, 9));
    ASSERT_TRUE(
        PumpUntil([&] { return ::WaitForSingleObject(reached.get(), 0) == WAIT_OBJECT_0; }));
    form.Close();
    form.Show(NoisyPicture(30, 60, 10));  // starts the next job, which stops the first
    ::SetEvent(stopped.get());
    ASSERT_TRUE(PumpUntil([&] { return Finished(form); })) << recorder.last();

    EXPECT_EQ(recorder.last(), "Готово! Ссылка на скриншот");
    // Only the newer shot went out: the stopped one reached no host.
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const size_t header = requests[0].find("IHDR");
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(requests[0].substr(header + 4, 8), std::string("\0\0\0\x1e\0\0\0\x3c", 8));
}

// Settings that cannot be read on the upload worker (a broken data folder, say).
class UnreadableOnWorker : public ProgramSettings {
  public:
    int32_t ReadSettingInt(int number) override {
        if (::GetCurrentThreadId() != uiThread_) {
            throw Win32Error("Cannot read the settings", ERROR_ACCESS_DENIED);
        }
        return ProgramSettings::ReadSettingInt(number);
    }

  private:
    DWORD uiThread_ = ::GetCurrentThreadId();
};

TEST_F(UploadFormTest, AJobWhoseFailureCannotEvenReadTheSettingsEndsWithItsReason) {
    // Every read on the worker fails, the one that names the service in the failure too: the
    // job still ends, says why, and the window can go.
    LoopbackServer server({{Reply("200 OK", {}, HabrEffectPage(kLink))}});
    UseServer(server);
    UnreadableOnWorker settings;
    {
        TUploadForm form(settings);
        CaptionRecorder recorder(form);
        form.Show(NoisyPicture(16, 16, 11));
        ASSERT_TRUE(PumpUntil([&] { return Finished(form); }));
        EXPECT_EQ(recorder.last(), "Ошибка: Cannot read the settings");
    }
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace tarmikon
