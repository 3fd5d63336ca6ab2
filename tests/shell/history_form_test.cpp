// The history window under Wine on a real X server, driven with real input: the lines oldest
// first, the sideways scroll, selection by any mouse button, the menu's copy and clear commands
// with the X clipboard read back, the file never written by a showing, the file read beside the
// user-interface thread, double clicks that open links, and the failures.

#include "shell/history_form_win.h"

#include <gtest/gtest.h>

#include <mutex>

#include "shell/dialog_fixture.h"
#include "shell/measured_layout.h"
#include "shell/window_driving.h"
#include "shell/window_shot.h"
#include "storage/app_data_sandbox.h"
#include "storage/history_text.h"
#include "win32/clipboard.h"

namespace tarmikon {
namespace {

using testing::DialogTest;
using testing::ExpectLayoutScaledFrom96Dpi;
using testing::FileExists;
using testing::FindVisibleWindow;
using testing::ReadFileBytes;
using testing::SaveWindowShot;
using testing::ScreenPoint;
using testing::WaitUntil;
using testing::WriteFileBytes;

const std::vector<std::string> kThreeLines = {
    "14.12.2026 / 09:00:01 | http://first.example/a.png",
    "15.12.2026 / 10:00:02 | http://second.example/b.png",
    "16.12.2026 / 11:00:03 | https://third.example/c.png | more",
};

class HistoryFormTest : public DialogTest<THistoryForm> {
  protected:
    void SetUp() override {
        MakeForm([this] {
            return std::make_unique<THistoryForm>([this](HWND, const std::wstring& link) {
                std::lock_guard lock(mutex_);
                opened_.push_back(WideToUtf8(link));
            });
        });
    }

    std::string HistoryPath() const { return sandbox_.dataDir() + "history.txt"; }
    // Shows the window and waits until its history is read and measured.
    void ShowLoaded() {
        Show();
        ASSERT_TRUE(WaitUntil([this] { return !Loading(); })) << "the history did not load";
    }
    bool Loading() {
        bool loading = true;
        ui_.Run([&] { loading = form_->Loading(); });
        return loading;
    }
    void WriteHistoryFile(const std::vector<std::string>& lines) {
        ::CreateDirectoryA(sandbox_.dataDir().c_str(), nullptr);
        WriteFileBytes(HistoryPath(), JoinHistoryLines(lines));
    }
    HWND List() const { return form_->listBox(); }
    // The lines the list shows: as many as it counts, each as the window draws it.
    std::vector<std::string> ListLines() {
        std::vector<std::string> lines;
        ui_.Run([&] {
            const size_t count = static_cast<size_t>(::SendMessageW(List(), LB_GETCOUNT, 0, 0));
            const HistoryLines& shown = form_->lines();
            for (size_t i = 0; i < count && i < shown.size(); ++i) {
                lines.emplace_back(shown[i]);
            }
            if (count != shown.size()) {
                lines.push_back("(the list counts " + std::to_string(count) + " lines)");
            }
        });
        return lines;
    }
    int Selected() const { return static_cast<int>(::SendMessageW(List(), LB_GETCURSEL, 0, 0)); }
    // A point on line `index`, on the screen.
    POINT OnLine(int index) const {
        RECT line{};
        ::SendMessageW(List(), LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&line));
        return ScreenPoint(List(), {30, (line.top + line.bottom) / 2});
    }
    POINT BelowTheLastLine() const {
        RECT client{};
        ::GetClientRect(List(), &client);
        return ScreenPoint(List(), {30, client.bottom - form_->Scale(30)});
    }
    HWND OpenMenu() const {
        HWND menu = nullptr;
        WaitUntil([&] { return (menu = FindVisibleWindow(L"#32768")) != nullptr; });
        return menu;
    }
    bool Grayed(UINT command) const {
        return (::GetMenuState(form_->popupMenu(), command, MF_BYCOMMAND) & MF_GRAYED) != 0;
    }
    // The place of `command` in the menu, or -1 when the menu has no such item.
    int MenuPosition(UINT command) const {
        for (int i = 0; i < ::GetMenuItemCount(form_->popupMenu()); ++i) {
            if (::GetMenuItemID(form_->popupMenu(), i) == command) {
                return i;
            }
        }
        return -1;
    }
    // Right-clicks at `at` and clicks `command` in the menu that opens.
    void ChooseFromMenu(POINT at, THistoryForm::MenuCommand command) {
        driver_.Click(at, 3);
        ASSERT_NE(OpenMenu(), nullptr) << "no menu";
        const int position = MenuPosition(command);
        ASSERT_GE(position, 0) << "no item " << command;
        RECT item{};
        ASSERT_TRUE(::GetMenuItemRect(nullptr, form_->popupMenu(), position, &item));
        driver_.Click({(item.left + item.right) / 2, (item.top + item.bottom) / 2});
        ASSERT_TRUE(WaitUntil([] { return FindVisibleWindow(L"#32768") == nullptr; }));
    }
    // Waits until the X clipboard holds `text`; the last text read otherwise.
    std::string ClipboardOnceItIs(const std::string& text) {
        std::string seen;
        WaitUntil([&] { return (seen = driver_.Clipboard()) == text; }, std::chrono::seconds(5));
        return seen;
    }
    std::vector<std::string> Opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }

    std::mutex mutex_;
    std::vector<std::string> opened_;
};

TEST_F(HistoryFormTest, ShowsTheFileOldestFirstAndReloadsAtEveryShowing) {
    WriteHistoryFile({});
    ShowLoaded();
    EXPECT_TRUE(Visible());
    EXPECT_TRUE(ListLines().empty());
    EXPECT_FALSE(::GetWindowLongW(List(), GWL_STYLE) & WS_HSCROLL) << "a scroll bar for nothing";

    // Showing a visible window reloads nothing.
    WriteHistoryFile(kThreeLines);
    Show();
    EXPECT_FALSE(Loading());
    EXPECT_TRUE(ListLines().empty());

    Close();
    EXPECT_FALSE(Visible());
    ShowLoaded();
    EXPECT_EQ(ListLines(), kThreeLines);
    EXPECT_EQ(Selected(), -1);
    RECT client{};
    ::GetClientRect(form_->handle(), &client);
    EXPECT_EQ(client.right, form_->Scale(368));
    EXPECT_EQ(client.bottom, form_->Scale(254));
    RECT line{};
    ::SendMessageW(List(), LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&line));
    EXPECT_EQ(line.bottom - line.top, form_->Scale(16));
}

// A showing only reads: a history that was never made, or that the user deleted after it was
// shown, stays missing (writing it back would bring back what the user deleted, and meet an
// upload's append), and the list is empty.
TEST_F(HistoryFormTest, ShowingNeverWritesTheFile) {
    const struct {
        const char* what;
        bool shownBefore;
    } cases[] = {{"never made", false}, {"deleted after a showing", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.shownBefore) {
            WriteHistoryFile(kThreeLines);
            ShowLoaded();
            ASSERT_EQ(ListLines(), kThreeLines);
            Close();
            ASSERT_TRUE(::DeleteFileA(HistoryPath().c_str()));
        }
        ShowLoaded();
        EXPECT_FALSE(FileExists(HistoryPath()));
        EXPECT_TRUE(ListLines().empty());
        Close();
    }
}

// The list holds no text of its own (it draws the lines of the file's bytes), and the file is
// read beside the user-interface thread: a showing while an upload holds the file returns at
// once, the window answers meanwhile, and the lines come when the file is free.
TEST_F(HistoryFormTest, ShowingDoesNotWaitForTheFileAndTheListHoldsNoText) {
    const LONG style = ::GetWindowLongW(List(), GWL_STYLE);
    EXPECT_TRUE(style & LBS_NODATA);
    EXPECT_FALSE(style & LBS_HASSTRINGS);

    WriteHistoryFile(kThreeLines);
    {
        // Held as an appender holds it: readers are kept out.
        const UniqueFile held(::CreateFileA(HistoryPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        auto shown = ui_.Start([this] { form_->Show(); });
        ASSERT_EQ(shown.wait_for(std::chrono::seconds(2)), std::future_status::ready)
            << "the showing waited for the file";
        EXPECT_TRUE(Visible());
        EXPECT_TRUE(Loading());
        EXPECT_TRUE(ListLines().empty());
    }
    ASSERT_TRUE(WaitUntil([this] { return !Loading(); }));
    EXPECT_EQ(ListLines(), kThreeLines);
    EXPECT_EQ(FindVisibleWindow(L"#32770", form_->handle()), nullptr) << "an error was shown";
}

TEST_F(HistoryFormTest, ALineWiderThanTheListScrollsSidewaysToItsEndPlusFivePixels) {
    const std::string wide = "16.12.2026 / 11:00:03 | http://example.com/" + std::string(150, 'w');
    WriteHistoryFile({"short", wide});
    ShowLoaded();

    HDC dc = ::GetDC(List());
    const HGDIOBJ previous = ::SelectObject(dc, form_->Font());
    SIZE size{};
    ::GetTextExtentPoint32A(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    ::SelectObject(dc, previous);
    ::ReleaseDC(List(), dc);
    const int extent = static_cast<int>(size.cx) + form_->Scale(5);
    EXPECT_EQ(::SendMessageW(List(), LB_GETHORIZONTALEXTENT, 0, 0), extent);
    EXPECT_TRUE(::GetWindowLongW(List(), GWL_STYLE) & WS_HSCROLL);

    // Scrolled to the right end with the scroll bar's arrow, the list shows the last pixels.
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    ::GetScrollInfo(List(), SB_HORZ, &info);
    EXPECT_EQ(info.nMax + 1, extent);
    // Clicks on the scroll bar's track right of the thumb page to the right end, which shows the
    // end of the line.
    SCROLLBARINFO bar{};
    bar.cbSize = sizeof bar;
    ASSERT_TRUE(::GetScrollBarInfo(List(), OBJID_HSCROLL, &bar));
    const int arrow = ::GetSystemMetricsForDpi(SM_CXHSCROLL, form_->Dpi());
    const POINT track{bar.rcScrollBar.right - arrow - 3,
                      (bar.rcScrollBar.top + bar.rcScrollBar.bottom) / 2};
    for (int click = 0; click < 12 && info.nPos + static_cast<int>(info.nPage) < extent; ++click) {
        const int before = info.nPos;
        driver_.Click(track);
        WaitUntil(
            [&] {
                ::GetScrollInfo(List(), SB_HORZ, &info);
                return info.nPos != before;
            },
            std::chrono::seconds(2));
    }
    EXPECT_EQ(info.nPos + static_cast<int>(info.nPage), extent) << info.nPos;
}

TEST_F(HistoryFormTest, ARightClickSelectsTheLineAndTheMenuCopiesItOrItsLink) {
    WriteHistoryFile(kThreeLines);
    ShowLoaded();
    struct Case {
        int line;
        THistoryForm::MenuCommand command;
        std::string clipboard;
    } cases[] = {
        {1, THistoryForm::kCopy, kThreeLines[1]},
        {0, THistoryForm::kN1, "http://first.example/a.png"},
        {2, THistoryForm::kN1, "https://third.example/c.png"},  // only up to the next " | "
        {2, THistoryForm::kCopy, kThreeLines[2]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipboard);
        ChooseFromMenu(OnLine(c.line), c.command);
        EXPECT_EQ(Selected(), c.line);
        EXPECT_EQ(ClipboardOnceItIs(c.clipboard), c.clipboard);
    }
}

// deletion.txt (written by uploads whose host gives a deletion link) adds an item for those
// lines only; history.txt is read as before.
TEST_F(HistoryFormTest, ALineWhoseLinkHasADeletionLinkOffersToCopyIt) {
    WriteHistoryFile(kThreeLines);
    WriteFileBytes(sandbox_.dataDir() + "deletion.txt",
                   "http://second.example/b.png\thttps://second.example/delete/b?k=1\r\n"
                   "http://elsewhere.example/x.png\thttps://elsewhere.example/delete/x\r\n");
    ShowLoaded();
    ChooseFromMenu(OnLine(1), THistoryForm::kCopyDeletion);
    EXPECT_EQ(ClipboardOnceItIs("https://second.example/delete/b?k=1"),
              "https://second.example/delete/b?k=1");
    EXPECT_EQ(MenuPosition(THistoryForm::kCopyDeletion), 2) << "after Скопировать ссылку";
    ChooseFromMenu(OnLine(0), THistoryForm::kN1);
    EXPECT_EQ(MenuPosition(THistoryForm::kCopyDeletion), -1) << "offered for a line without one";
    EXPECT_EQ(ClipboardOnceItIs("http://first.example/a.png"), "http://first.example/a.png");
}

TEST_F(HistoryFormTest, APressBelowTheLastLineKeepsTheSelection) {
    WriteHistoryFile(kThreeLines);
    ShowLoaded();
    driver_.Click(OnLine(1));
    ASSERT_TRUE(WaitUntil([&] { return Selected() == 1; }));
    driver_.Click(BelowTheLastLine(), 2);
    driver_.Click(BelowTheLastLine());
    // The menu below the lines acts on the selected line.
    ChooseFromMenu(BelowTheLastLine(), THistoryForm::kCopy);
    EXPECT_EQ(ClipboardOnceItIs(kThreeLines[1]), kThreeLines[1]);
    EXPECT_EQ(Selected(), 1);
}

TEST_F(HistoryFormTest, WithoutALineOrALinkTheCopyItemsAreDisabledAndTheClipboardStays) {
    WriteHistoryFile({"a line without a link", "16.12.2026 / 11:00:03 | "});
    ShowLoaded();
    CopyTextToClipboard(nullptr, L"kept");
    ASSERT_EQ(ClipboardOnceItIs("kept"), "kept");
    struct Case {
        const char* what;
        bool onLine;
        int line;
        bool copyGrayed;
        bool linkGrayed;
    } cases[] = {
        {"no line selected", false, 0, true, true},
        {"a line without \" | \"", true, 0, false, true},
        {"a line with an empty link", true, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver_.Click(c.onLine ? OnLine(c.line) : BelowTheLastLine(), 3);
        ASSERT_NE(OpenMenu(), nullptr);
        EXPECT_EQ(Grayed(THistoryForm::kCopy), c.copyGrayed);
        EXPECT_EQ(Grayed(THistoryForm::kN1), c.linkGrayed);
        EXPECT_FALSE(Grayed(THistoryForm::kN2));
        // A click on the grayed link item does nothing; Escape closes the menu.
        RECT item{};
        ::GetMenuItemRect(nullptr, form_->popupMenu(), 1, &item);
        driver_.Click({(item.left + item.right) / 2, (item.top + item.bottom) / 2});
        driver_.Key("Escape");
        ASSERT_TRUE(WaitUntil([] { return FindVisibleWindow(L"#32768") == nullptr; }));
    }
    EXPECT_EQ(driver_.Clipboard(), "kept");
}

TEST_F(HistoryFormTest, ClearLeavesAZeroByteFileAndHidesTheWindow) {
    WriteHistoryFile(kThreeLines);
    ShowLoaded();
    ChooseFromMenu(OnLine(0), THistoryForm::kN2);
    ASSERT_TRUE(WaitUntil([&] { return !Visible(); }));
    EXPECT_TRUE(FileExists(HistoryPath()));
    EXPECT_EQ(ReadFileBytes(HistoryPath()), "");
    EXPECT_TRUE(ListLines().empty());
    ShowLoaded();
    EXPECT_TRUE(ListLines().empty());
}

TEST_F(HistoryFormTest, ADoubleClickOpensTheLinkOfTheLineOnlyForWebLinks) {
    WriteHistoryFile({
        "d / t | file:///C:/windows/system32/calc.exe",
        "d / t | javascript:alert(1)",
        "d / t | calc.exe",
        "d / t | http://x.example/a b",
        "d / t | ",
        "no link",
        "d / t | http://x.example/1.png",
        "d / t | HTTPS://x.example/2.png",
    });
    ShowLoaded();
    for (int line = 0; line < 8; ++line) {
        driver_.Click(OnLine(line), 1, 2);
    }
    // Below the lines a double click opens nothing either.
    driver_.Click(BelowTheLastLine(), 1, 2);
    driver_.Click(OnLine(6), 1, 2);
    const std::vector<std::string> expected = {"http://x.example/1.png", "HTTPS://x.example/2.png",
                                               "http://x.example/1.png"};
    EXPECT_TRUE(WaitUntil([&] { return Opened().size() >= expected.size(); }));
    EXPECT_EQ(Opened(), expected);
}

TEST_F(HistoryFormTest, FailuresAreReportedAndTheWindowKeepsWhatItShowed) {
    WriteHistoryFile(kThreeLines);
    ShowLoaded();
    Close();
    {
        // Held by a writer that admits nobody for longer than a reader waits: the showing cannot
        // read it.
        const UniqueFile held(::CreateFileA(HistoryPath().c_str(), GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        auto shown = ui_.Start([this] { form_->Show(); });
        EXPECT_NE(AnswerErrorBox().find("history.txt"), std::string::npos);
        shown.get();
        EXPECT_TRUE(Visible());
        EXPECT_EQ(ListLines(), kThreeLines);

        // Clearing cannot write it: the file is written first, so the list still shows the lines
        // the file keeps, and the window stays.
        driver_.Click(OnLine(0), 3);
        ASSERT_NE(OpenMenu(), nullptr);
        RECT item{};
        ::GetMenuItemRect(nullptr, form_->popupMenu(), 2, &item);
        driver_.Click({(item.left + item.right) / 2, (item.top + item.bottom) / 2});
        EXPECT_NE(AnswerErrorBox().find("history.txt"), std::string::npos);
        EXPECT_EQ(ListLines(), kThreeLines);
        EXPECT_TRUE(Visible());
    }
    EXPECT_EQ(ReadFileBytes(HistoryPath()), JoinHistoryLines(kThreeLines));
    Close();
    ShowLoaded();
    EXPECT_EQ(ListLines(), kThreeLines);
}

TEST_F(HistoryFormTest, Screenshot) {
    std::vector<std::string> lines = kThreeLines;
    lines.push_back("16.12.2026 / 12:00:04 | http://example.com/" + std::string(80, 'x') + ".png");
    lines.push_back("a & b without a mnemonic");
    WriteHistoryFile(lines);
    ShowLoaded();
    ExpectLayoutScaledFrom96Dpi(form_->handle(), "history");
    driver_.Click(OnLine(1));
    ASSERT_TRUE(WaitUntil([&] { return Selected() == 1; }));
    ui_.Run([this] {
        ::RedrawWindow(form_->handle(), nullptr, nullptr,
                       RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        ::GdiFlush();
    });
    EXPECT_NE(SaveWindowShot(form_->handle(), "history"), "");
}

}  // namespace
}  // namespace tarmikon
