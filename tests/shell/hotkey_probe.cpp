// hotkey_probe.exe: another program that wants PrintScreen. It tries to register PrintScreen
// with the modifier named by its argument (none, ctrl, alt, shift) and says whether it could:
// exit code 0 when the combination was free, 1 when someone holds it, 2 on bad usage.

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: hotkey_probe none|ctrl|alt|shift\n", stderr);
        return 2;
    }
    struct Name {
        const wchar_t* name;
        UINT modifier;
    };
    const Name names[] = {
        {L"none", 0}, {L"ctrl", MOD_CONTROL}, {L"alt", MOD_ALT}, {L"shift", MOD_SHIFT}};
    for (const Name& name : names) {
        if (std::wcscmp(argv[1], name.name) == 0) {
            if (!::RegisterHotKey(nullptr, 1, name.modifier, VK_SNAPSHOT)) {
                std::puts("held");
                return 1;
            }
            ::UnregisterHotKey(nullptr, 1);
            std::puts("free");
            return 0;
        }
    }
    std::fputs("usage: hotkey_probe none|ctrl|alt|shift\n", stderr);
    return 2;
}
