#pragma once
// The base of every window of the program: it registers the window class (checked), binds the
// object at WM_NCCREATE, owns the HWND, is the exception boundary of the window procedure, and
// lays out the window's controls from a table given at 96 DPI, scaled by the window's own DPI
// and laid out again when that DPI changes.

#include <windows.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "win32/unique_handle.h"

namespace tarmikon {

// One control of a window's layout. Places are in pixels at 96 DPI, inside the parent entry.
struct ControlLayout {
    const wchar_t* className;
    DWORD style;
    DWORD exStyle;
    int left, top, width, height;
    const char* text;  // UTF-8; null for none
    int id = 0;        // the control's identifier (WM_COMMAND); 0 for none
    // The index of the entry this control lies in, or -1 for the window itself. Its window
    // parent is the nearest such entry that holds controls of its own (WS_EX_CONTROLPARENT, as
    // a page of a tabbed control does); entries in between (group boxes) only offset the place.
    int parent = -1;
};

// The window class of a window, registered once per process.
struct WindowClassInfo {
    const wchar_t* name;
    UINT style = 0;
    HCURSOR cursor = nullptr;  // null: the arrow
    HBRUSH background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
};

class WindowBase {
  public:
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;

    HWND handle() const { return window_; }
    unsigned Dpi() const { return dpi_; }
    // `pixels` at 96 DPI in the window's DPI.
    int Scale(int pixels) const;
    // The control of layout entry `index`, or null while it does not exist.
    HWND Control(size_t index) const;
    // The layout entry's place in its window parent's client area at the window's DPI.
    RECT ControlPlace(size_t index) const;
    HFONT Font() const { return font_.get(); }

  protected:
    // `layout` must outlive the window (a static table of the window's class).
    explicit WindowBase(std::span<const ControlLayout> layout = {});
    // Destroys the window. The derived class must have stopped everything that still sends it
    // messages.
    virtual ~WindowBase();

    // Registers the class (a second registration of the same class is fine) and creates the
    // window; raises Win32Error when either fails.
    void Create(const WindowClassInfo& windowClass, DWORD style, DWORD exStyle,
                const std::wstring& caption, HWND owner = nullptr);

    // The window's messages. Whatever it raises is reported to the user (ReportError) and the
    // message counts as handled; nothing crosses the window procedure.
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam);

    // Creates the control of layout entry `index` (its parent entry must exist), in the
    // window's font. Creating one that exists raises.
    HWND CreateControl(size_t index);
    // Creates every entry of the layout, in table order.
    void CreateAllControls();
    void DestroyControl(size_t index);

    // Sizes the window so that its client area is `width` x `height` at 96 DPI, scaled, and
    // centres it on the primary display's work area.
    void SetClientSizeCentred(int width, int height);

    // Shows the window as the program's dialogs are shown: a visible one only comes to the front
    // (a topmost one on top again) and `formShow` does not run; a hidden one is centred at its
    // client size (given at 96 DPI), shown and brought to the front, and then `formShow` fills
    // it. What `formShow` raises is reported over the window, which stays shown.
    void ShowOrBringToFront(int clientWidth, int clientHeight,
                            const std::function<void()>& formShow);

    // After the DPI has changed and the controls have been placed again.
    virtual void OnDpiChanged() {}

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam,
                                      LPARAM lParam) noexcept;
    LRESULT HandleDpiChanged(WPARAM wParam, LPARAM lParam);
    void MakeFont();
    // Sizes the window so that its client area is the layout's at the window's DPI.
    void SizeClientArea();
    void PlaceControls();
    int WindowParentEntry(size_t index) const;

    HWND window_ = nullptr;
    unsigned dpi_ = 96;
    UniqueFont font_;
    std::span<const ControlLayout> layout_;
    std::vector<HWND> controls_;
    int clientWidth_ = 0;  // at 96 DPI, once set
    int clientHeight_ = 0;
};

// Dialog keys for a window that is not a dialog: when `message` is for `window` or one of its
// controls, Tab moves between its controls, Escape sends it IDCANCEL and Enter IDOK (or clicks
// the focused push button); true when the message was handled so (then it is also dispatched).
bool HandleDialogKeys(HWND window, MSG& message);

// The program's standard error report: a message box owned by `owner` with the error's text.
// Never raises.
void ReportError(HWND owner, const std::exception& error) noexcept;
void ReportError(HWND owner, const std::wstring& text) noexcept;

// An error's text for the user: what() is taken as UTF-8 when it is valid UTF-8, else in the
// ANSI code page (the system's texts and file names are).
std::wstring ErrorText(const std::exception& error);

}  // namespace tarmikon
