#include <windows.h>

// The tray shell is not built yet; the program starts and ends at once.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return 0;
}
