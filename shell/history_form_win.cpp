/*
 * Shows the upload history in an owner-data list box and acts on the line the user picks. Each
 * change from hidden to visible starts a background load, which posts back first the lines and
 * then the widest line's width; both carry the number of their showing, and results of an older
 * number are dropped. The list box knows only a count, so the shared lines and that count must
 * change together, and drawing, hit tests and copying all index the same lines. Lines and links
 * stay in the file's ANSI bytes and are widened only to be drawn, copied or opened.
 */
#include "shell/history_form_win.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

#include "shell/deletion_links.h"
#include "shell/history_loader_win.h"
#include "storage/history_file.h"
#include "storage/settings_store.h"
#include "win32/clipboard.h"
#include "win32/win32_util.h"

namespace tarmikon {

namespace {

constexpr wchar_t kClassName[] = L"THistoryForm";
constexpr char kCaption[] = "Tarmikon история";
constexpr int kListBox1Id = 1;
constexpr UINT_PTR kListSubclassId = 1;
// Both messages are posted by the loader's thread and handled on the window's own, so the members
// need no lock.
constexpr UINT kHistoryLoadedMessage = WM_APP + 1;
constexpr UINT kHistoryMeasuredMessage = WM_APP + 2;
constexpr char kCopyDeletionText[] = "Скопировать ссылку на удаление";

// At 96 DPI.
constexpr int kClientWidth = 368;
constexpr int kClientHeight = 254;
constexpr int kLineHeight = 16;
constexpr int kTextIndent = 2;
constexpr int kExtentSpare = 5;

// LBS_NODATA makes the list keep a count instead of items: it is filled by LB_SETCOUNT alone and
// needs the fixed owner-draw style beside it.
constexpr ControlLayout kLayout[] = {
    {WC_LISTBOXW,
     WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_OWNERDRAWFIXED | LBS_NODATA |
         LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
     0, 0, 0, kClientWidth, kClientHeight, nullptr, kListBox1Id},
};

// Expects a link that IsWebLink has accepted, since "open" would also start a program or open a
// local file.
void OpenInBrowser(HWND owner, const std::wstring& link) {
    // The result is not checked: the browser says itself what went wrong.
    ::ShellExecuteW(owner, L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The length is checked first, so the comparison never reads past the end of `text`. The ordinal
// comparison does not depend on the user's language.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* start) {
    const size_t length = std::char_traits<wchar_t>::length(start);
    return text.size() >= length &&
           ::CompareStringOrdinal(text.c_str(), static_cast<int>(length), start,
                                  static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool IsWebLink(const std::wstring& link) {
    const wchar_t* schemes[] = {L"http://", L"https://"};
    for (const wchar_t* scheme : schemes) {
        if (StartsWithNoCase(link, scheme)) {
            const size_t host = std::char_traits<wchar_t>::length(scheme);
            // A host must follow, and nothing that a command line or the shell could take apart.
            return link.size() > host && link[host] != L'/' &&
                   std::none_of(link.begin(), link.end(),
                                [](wchar_t c) { return c <= L' ' || c == L'"' || c == 0x7F; });
        }
    }
    return false;
}

// The order matters: the window must exist before its controls, and the list before its subclass.
// `lines_` starts as an empty list, not null, because drawing and hit tests read it without a
// check.
THistoryForm::THistoryForm(LinkOpener openLink)
    : WindowBase(kLayout),
      openLink_(openLink ? std::move(openLink) : LinkOpener(OpenInBrowser)),
      lines_(std::make_shared<const HistoryLines>()) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    Create({kClassName}, WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME,
           Utf8ToWide(kCaption));
    SetClientSizeCentred(kClientWidth, kClientHeight);
    CreateAllControls();
    if (!::SetWindowSubclass(listBox(), &THistoryForm::ListBoxProcedure, kListSubclassId,
                             reinterpret_cast<DWORD_PTR>(this))) {
        throw Win32Error("Cannot watch the history list's mouse", ERROR_INVALID_FUNCTION);
    }

    PopupMenu1.reset(::CreatePopupMenu());
    if (!PopupMenu1) {
        ThrowLastError("Cannot create the history menu");
    }
    // kCopyDeletion is left out here; OfferCopyDeletion puts it in and takes it out before each
    // popup.
    const std::pair<MenuCommand, const char*> items[] = {
        {kCopy, "Скопировать строку"}, {kN1, "Скопировать ссылку"}, {kN2, "Очистить историю"}};
    for (const auto& [command, text] : items) {
        if (!::AppendMenuW(PopupMenu1.get(), MF_STRING, command, Utf8ToWide(text).c_str())) {
            ThrowLastError("Cannot create the history menu");
        }
    }
}

THistoryForm::~THistoryForm() {
    // The window goes after this object's part: the list may not call it back meanwhile.
    ::RemoveWindowSubclass(listBox(), &THistoryForm::ListBoxProcedure, kListSubclassId);
}

void THistoryForm::Show() {
    // A failed load is reported; the window stays, with the lines it showed before.
    ShowOrBringToFront(kClientWidth, kClientHeight, [this] { FormShow(); });
}

void THistoryForm::Close() {
    ::SendMessageW(handle(), WM_CLOSE, 0, 0);
}

// The list box sends its measure, draw and context menu messages to this parent window, while
// mouse presses reach ListBoxProcedure instead. Messages left to the default handling break out of
// the switch.
LRESULT THistoryForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MEASUREITEM:
            reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight =
                static_cast<UINT>(Scale(kLineHeight));
            return TRUE;
        case WM_DRAWITEM:
            ListBox1DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_CONTEXTMENU:
            if (reinterpret_cast<HWND>(wParam) == listBox()) {
                ShowPopupMenu1(lParam);
                return 0;
            }
            break;
        // Here lParam is a pointer that this window now owns, whereas the measured message below
        // carries a plain width.
        case kHistoryLoadedMessage:
            HistoryLoaded(wParam, lParam);
            return 0;
        case kHistoryMeasuredMessage:
            HistoryMeasured(wParam, static_cast<int>(lParam));
            return 0;
        // Hidden, not destroyed: the object and its list serve the next Show, which loads the
        // history again.
        case WM_CLOSE:
            ::ShowWindow(handle(), SW_HIDE);
            return 0;
        // The window itself has no use for the keyboard; the list needs the focus for the arrow
        // keys to move the selection.
        case WM_SETFOCUS:
            ::SetFocus(listBox());
            return 0;
    }
    return DefaultHandling(message, wParam, lParam);
}

// Measures under the current number without raising it, so a load still under way is accepted when
// it arrives.
void THistoryForm::OnDpiChanged() {
    ::SendMessageW(listBox(), LB_SETITEMHEIGHT, 0, Scale(kLineHeight));
    // The lines are measured anew in the new font.
    StartHistoryMeasure({handle(), kHistoryLoadedMessage, kHistoryMeasuredMessage}, showing_,
                        lines_, ListFont());
    loading_ = true;  // once the measure runs: a thread that did not start leaves nothing pending
}

// Runs ahead of the list box's own procedure. Returning 0 swallows a message; leaving the switch
// passes it on. An exception must not travel through the system's code that called this, so it is
// reported here.
LRESULT CALLBACK THistoryForm::ListBoxProcedure(HWND list, UINT message, WPARAM wParam,
                                                LPARAM lParam, UINT_PTR, DWORD_PTR form) noexcept {
    auto* self = reinterpret_cast<THistoryForm*>(form);
    try {
        switch (message) {
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_MBUTTONDOWN:
                if (!self->ListBox1MouseDown(message,
                                             {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) {
                    return 0;
                }
                break;
            case WM_LBUTTONDBLCLK:
                // The list's own double-click handling is skipped; ListBox1DblClick selects the
                // line itself.
                self->ListBox1DblClick({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                return 0;
            case WM_NCDESTROY:
                ::RemoveWindowSubclass(list, &THistoryForm::ListBoxProcedure, kListSubclassId);
                break;
        }
    } catch (const std::exception& error) {
        ReportError(self->handle(), error);
        return 0;
    }
    return ::DefSubclassProc(list, message, wParam, lParam);
}

void THistoryForm::FormShow() {
    // Showing never writes the file: a history the user deleted stays deleted, and an upload's
    // append is never met by a write.
    historyPath_ = HistoryPath();
    // The number is raised before the thread starts, so whatever an earlier load still posts is
    // already out of date.
    StartHistoryLoad({handle(), kHistoryLoadedMessage, kHistoryMeasuredMessage}, ++showing_,
                     historyPath_, ListFont());
    loading_ = true;  // once the load runs: a thread that did not start leaves nothing pending
    // Unlike the history, this small file is read here, on the window's thread.
    LoadDeletionLinks();
}

void THistoryForm::LoadDeletionLinks() {
    // Cleared before the read, so a failed read leaves no links of an earlier showing behind.
    deletionLinks_.clear();
    const std::filesystem::path path = AppDataDir() / kDeletionLinksFileName;
    try {
        deletionLinks_ = DeletionLinks(ReadHistory(path));
    } catch (const std::exception&) {
        // None yet, or being written this moment: the lines offer no deletion link until the next
        // showing.
    }
}

// The link must match its entry in the file byte for byte, letter case included. `deletionLink` is
// set only when true is returned.
bool THistoryForm::SelectedDeletionLink(std::string& deletionLink) const {
    std::string link;
    if (!SelectedLink(link)) {
        return false;
    }
    const auto found = deletionLinks_.find(link);
    if (found == deletionLinks_.end()) {
        return false;
    }
    deletionLink = found->second;
    return true;
}

void THistoryForm::OfferCopyDeletion(bool offered) {
    // The menu lives as long as the window and may still hold the item from the last popup.
    // GetMenuState gives -1 for a missing item, which avoids inserting it twice.
    const bool present = ::GetMenuState(PopupMenu1.get(), kCopyDeletion, MF_BYCOMMAND) != UINT(-1);
    // InsertMenuW places the item before kN2, the clearing command, and so right after kN1.
    if (offered && !present) {
        ::InsertMenuW(PopupMenu1.get(), kN2, MF_BYCOMMAND | MF_STRING, kCopyDeletion,
                      Utf8ToWide(kCopyDeletionText).c_str());
    } else if (!offered && present) {
        ::DeleteMenu(PopupMenu1.get(), kCopyDeletion, MF_BYCOMMAND);
    }
}

void THistoryForm::HistoryLoaded(WPARAM showing, LPARAM loaded) {
    // Owned before any check, so a result that is dropped or carries an error is freed too.
    const std::unique_ptr<tarmikon::HistoryLoaded> result(
        reinterpret_cast<tarmikon::HistoryLoaded*>(loaded));
    // For example, a load started as showing 3 is ignored once clearing has raised the number to
    // 4.
    if (showing != showing_) {
        return;  // of an earlier showing
    }
    if (result->error) {
        // Reported; the list keeps the lines it showed before, and its sideways extent.
        loading_ = false;
        std::rethrow_exception(result->error);
    }
    FillList(result->lines);
}

void THistoryForm::HistoryMeasured(WPARAM showing, int widest) {
    // A width of an older showing would give the list a scroll range for lines it no longer shows.
    if (showing != showing_) {
        return;
    }
    ::SendMessageW(listBox(), LB_SETHORIZONTALEXTENT,
                   static_cast<WPARAM>(widest + Scale(kExtentSpare)), 0);
    loading_ = false;
}

LOGFONTW THistoryForm::ListFont() const {
    LOGFONTW font{};
    if (!::GetObjectW(Font(), sizeof font, &font)) {
        ThrowLastError("Cannot read the history list's font");
    }
    return font;
}

// Replaces the lines and the list's count as one step, with redrawing off in between. The
// selection is cleared and the list scrolled to the top, because old positions mean nothing in the
// new lines.
void THistoryForm::FillList(std::shared_ptr<const HistoryLines> lines) {
    HWND list = listBox();
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, LB_SETCOUNT, 0, 0);
    // Swapped while the count is 0, so the list holds no index that the new lines lack.
    lines_ = std::move(lines);
    const LRESULT set = ::SendMessageW(list, LB_SETCOUNT, lines_->size(), 0);
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    ::SendMessageW(list, LB_SETTOPINDEX, 0, 0);
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
    // The list refused the count. Lines and count both go back to empty before the throw, so they
    // still agree; redrawing is already on again.
    if (set == LB_ERR || set == LB_ERRSPACE) {
        lines_ = std::make_shared<const HistoryLines>();
        ::SendMessageW(list, LB_SETCOUNT, 0, 0);
        throw Win32Error("The history is too long to be listed", ERROR_NOT_ENOUGH_MEMORY);
    }
}

void THistoryForm::ListBox1DrawItem(const DRAWITEMSTRUCT& item) {
    // An empty list that has the focus asks for item -1 to be drawn; there is no line for it.
    if (item.itemID == static_cast<UINT>(-1) || item.itemID >= lines_->size()) {
        return;
    }
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const int background = selected ? COLOR_HIGHLIGHT : COLOR_WINDOW;
    ::FillRect(item.hDC, &item.rcItem, ::GetSysColorBrush(background));
    ::SetBkMode(item.hDC, TRANSPARENT);
    ::SetTextColor(item.hDC, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    // Only lines that come into view are widened, which keeps a long history cheap to show.
    const std::wstring text = AnsiToWide(std::string((*lines_)[item.itemID]));
    RECT place = item.rcItem;
    place.left += Scale(kTextIndent);
    {
        // DT_NOPREFIX below shows an ampersand, common in links, as it is instead of underlining
        // the next letter.
        SelectedObject font(item.hDC, Font());
        ::DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &place,
                    DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    }
    if (item.itemState & ODS_FOCUS) {
        ::DrawFocusRect(item.hDC, &item.rcItem);
    }
}

int THistoryForm::LineAt(POINT point) const {
    HWND list = listBox();
    RECT client{};
    ::GetClientRect(list, &client);
    // While the mouse is captured, a point may lie outside the list; it hits no line.
    if (!::PtInRect(&client, point)) {
        return -1;
    }
    const int count = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = static_cast<int>(::SendMessageW(list, LB_GETTOPINDEX, 0, 0)); i < count; ++i) {
        RECT line{};
        if (::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(i),
                           reinterpret_cast<LPARAM>(&line)) == LB_ERR ||
            line.top > client.bottom) {
            break;
        }
        if (point.y >= line.top && point.y < line.bottom) {
            return i;
        }
    }
    return -1;
}

int THistoryForm::Selected() const {
    const LRESULT selected = ::SendMessageW(listBox(), LB_GETCURSEL, 0, 0);
    // LB_ERR is negative, so no selection gives -1. Callers may use any other result as an index
    // into the lines without a further check.
    return selected >= 0 && static_cast<size_t>(selected) < lines_->size()
               ? static_cast<int>(selected)
               : -1;
}

bool THistoryForm::ListBox1MouseDown(UINT button, POINT point) {
    const int line = LineAt(point);
    if (line < 0) {
        // Below the last line: the selection stays; the list only takes the focus.
        ::SetFocus(listBox());
        return false;
    }
    // A list box selects by itself only on the left button. Selecting here as well makes the
    // context menu that follows a right click act on the line under the pointer.
    if (button != WM_LBUTTONDOWN) {
        ::SetFocus(listBox());
        ::SendMessageW(listBox(), LB_SETCURSEL, static_cast<WPARAM>(line), 0);
    }
    return true;  // the list's own press selects the line and follows the drag
}

void THistoryForm::ListBox1DblClick(POINT point) {
    const int line = LineAt(point);
    if (line < 0) {
        return;
    }
    ::SendMessageW(listBox(), LB_SETCURSEL, static_cast<WPARAM>(line), 0);
    std::string link;
    if (ExtractHistoryLink((*lines_)[static_cast<size_t>(line)], link)) {
        const std::wstring wideLink = AnsiToWide(link);
        // The line comes from a file, so its link is checked before it reaches the opener; one
        // that fails is ignored without a message.
        if (IsWebLink(wideLink)) {
            openLink_(handle(), wideLink);
        }
    }
}

bool THistoryForm::SelectedLink(std::string& link) const {
    const int line = Selected();
    // Selected is tested first, as -1 must not become an index. An empty link counts as none,
    // which greys the menu item.
    return line >= 0 && ExtractHistoryLink((*lines_)[static_cast<size_t>(line)], link) &&
           !link.empty();
}

void THistoryForm::ShowPopupMenu1(LPARAM screenPoint) {
    // The signed macros matter: on a monitor left of or above the main one the coordinates are
    // negative. The pair (-1, -1) stands for the menu key or Shift+F10.
    POINT at{GET_X_LPARAM(screenPoint), GET_Y_LPARAM(screenPoint)};
    if (at.x == -1 && at.y == -1) {
        // From the keyboard: at the selected line, or at the list's corner.
        RECT line{};
        const int selected = Selected();
        if (selected < 0 || ::SendMessageW(listBox(), LB_GETITEMRECT, static_cast<WPARAM>(selected),
                                           reinterpret_cast<LPARAM>(&line)) == LB_ERR) {
            // The zero rectangle turns into point (0, 0), the list's top left corner.
            line = RECT{};
        }
        // The left bottom corner places the menu just under the line, which stays readable.
        at = {line.left, line.bottom};
        ::ClientToScreen(listBox(), &at);
    }
    // The items are set anew at each popup, because the selection and the deletion links may have
    // changed since the last one.
    std::string link;
    ::EnableMenuItem(PopupMenu1.get(), kCopy,
                     MF_BYCOMMAND | (Selected() >= 0 ? MF_ENABLED : MF_GRAYED));
    ::EnableMenuItem(PopupMenu1.get(), kN1,
                     MF_BYCOMMAND | (SelectedLink(link) ? MF_ENABLED : MF_GRAYED));
    std::string deletionLink;
    OfferCopyDeletion(SelectedDeletionLink(deletionLink));
    ::SetForegroundWindow(handle());
    // The window is brought to the foreground first, or the menu would not close on a click
    // elsewhere. TPM_RETURNCMD hands back the chosen command; a dismissed menu gives 0, which
    // matches no case.
    const UINT command = static_cast<UINT>(::TrackPopupMenuEx(
        PopupMenu1.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, at.x,
        at.y, handle(), nullptr));
    switch (command) {
        case kCopy:
            CopyClick();
            break;
        case kN1:
            N1Click();
            break;
        case kN2:
            N2Click();
            break;
        case kCopyDeletion:
            CopyDeletionClick();
            break;
    }
}

void THistoryForm::CopyClick() {
    const int line = Selected();
    if (line < 0) {
        return;  // nothing to copy: the clipboard keeps what it holds
    }
    CopyTextToClipboard(handle(), AnsiToWide(std::string((*lines_)[static_cast<size_t>(line)])));
}

void THistoryForm::N1Click() {
    std::string link;
    if (!SelectedLink(link)) {
        return;  // no line or no link: the clipboard keeps what it holds
    }
    CopyTextToClipboard(handle(), AnsiToWide(link));
}

// Looks the link up again rather than relying on the menu's state; without one, the clipboard is
// left alone.
void THistoryForm::CopyDeletionClick() {
    std::string deletionLink;
    if (SelectedDeletionLink(deletionLink)) {
        CopyTextToClipboard(handle(), AnsiToWide(deletionLink));
    }
}

// Clears the path computed at the last showing, which is the file whose lines are on screen. The
// deletion links' file is not touched.
void THistoryForm::N2Click() {
    // The file first: when it cannot be written, the error is reported and the list still shows
    // the history the file keeps.
    WriteHistory(historyPath_, {});
    ++showing_;  // a load still under way is of a history now gone
    // Results still on their way will be dropped for their old number, so nothing else would end
    // the loading state.
    loading_ = false;
    FillList(std::make_shared<const HistoryLines>());
    ::ShowWindow(handle(), SW_HIDE);
}

}  // namespace tarmikon
