#pragma once
// The history window: the upload history as a list, one line per upload, oldest first, with a
// context menu that copies a line or its link and clears the history; a double click on a line
// opens its link in the default browser. The list holds no text of its own (owner data): it draws
// the lines of the file's bytes, read on a thread of their own, so a history of any size opens at
// once and is held about once.

#include <windows.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "storage/history_text.h"
#include "win32/window_base.h"

namespace tarmikon {

class THistoryForm : public WindowBase {
  public:
    // Opens a link in the browser; the program's own opener uses ShellExecuteW "open".
    using LinkOpener = std::function<void(HWND owner, const std::wstring& link)>;

    // The hidden window with its list. `openLink` null: the default browser.
    explicit THistoryForm(LinkOpener openLink = nullptr);
    ~THistoryForm() override;

    // Makes the window visible and brings it to the front; only the change from hidden to
    // visible runs FormShow (and so reloads the history).
    void Show();
    // Closes the window as its close box does (hides it).
    void Close();

    HWND listBox() const { return Control(kListBox1); }
    HMENU popupMenu() const { return PopupMenu1.get(); }
    // The lines the list shows.
    const HistoryLines& lines() const { return *lines_; }
    // Whether the history of the last showing is still being read or measured.
    bool Loading() const { return loading_; }

    // The window's controls, as indices of its layout table.
    static constexpr size_t kListBox1 = 0;
    // The items of PopupMenu1, in menu order; kCopyDeletion ("Скопировать ссылку на удаление")
    // stands after kN1 only for a line whose link has a deletion link in deletion.txt.
    enum MenuCommand : UINT { kCopy = 1, kN1 = 2, kN2 = 3, kCopyDeletion = 4 };

  private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDpiChanged() override;
    static LRESULT CALLBACK ListBoxProcedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam,
                                             UINT_PTR, DWORD_PTR form) noexcept;

    void FormShow();
    // A mouse button went down on the list at `point` (list client coordinates); returns whether
    // the list's own handling may follow (not for a press below the last line).
    bool ListBox1MouseDown(UINT button, POINT point);
    void ListBox1DblClick(POINT point);
    void ShowPopupMenu1(LPARAM screenPoint);
    void CopyClick();
    void N1Click();
    void N2Click();
    void CopyDeletionClick();
    // deletion.txt beside the history, read anew; a file that is missing or cannot be read
    // gives no deletion links.
    void LoadDeletionLinks();
    // The deletion link of the selected line's link; false when it has none.
    bool SelectedDeletionLink(std::string& deletionLink) const;
    // The menu item of kCopyDeletion in the menu exactly when `offered`.
    void OfferCopyDeletion(bool offered);

    // The results of the background load (history_loader_win.h).
    void HistoryLoaded(WPARAM showing, LPARAM loaded);
    void HistoryMeasured(WPARAM showing, int widest);
    LOGFONTW ListFont() const;

    void ListBox1DrawItem(const DRAWITEMSTRUCT& item);
    void FillList(std::shared_ptr<const HistoryLines> lines);
    // The line under `point` (list client coordinates), or -1 below the last line.
    int LineAt(POINT point) const;
    int Selected() const;
    // The link of the selected line; false when no line is selected or it has no link.
    bool SelectedLink(std::string& link) const;

    LinkOpener openLink_;
    UniqueMenu PopupMenu1;
    std::shared_ptr<const HistoryLines> lines_;  // the list's lines as the file holds them (ANSI)
    std::filesystem::path historyPath_;          // computed at the last showing
    WPARAM showing_ = 0;                         // counts the showings (and clearings)
    bool loading_ = false;
    std::map<std::string, std::string> deletionLinks_;  // link to deletion link (ANSI)
};

// Whether `link` may be handed to the browser: an absolute http or https address. A history line
// is outside input; anything else (a file, a program, another scheme) is not opened.
bool IsWebLink(const std::wstring& link);

}  // namespace tarmikon
