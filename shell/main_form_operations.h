#pragma once
// What the settings dialog asks of the main window: the hot keys registered to it, and the
// start-with-Windows value. The main window implements it; tests use fakes.

#include <optional>

namespace tarmikon {

// The result of the last registration of the two hot keys: for each of HotKey.Key1 and
// HotKey.Key2, the value read (the key's identifier) and whether RegisterHotKey succeeded. A key
// whose value selects no combination, or that was not registered at all (hot keys switched off,
// or unregistered since), has no result.
struct HotKeyRegistration {
    struct Key {
        int value;
        bool registered;
    };
    std::optional<Key> key1;
    std::optional<Key> key2;
};

class MainFormOperations {
  public:
    virtual ~MainFormOperations() = default;
    // Registers the hot keys of HotKey.Key1 and HotKey.Key2 (read now) to the main window.
    virtual void RegisterHotKeys() = 0;
    // Unregisters the identifiers 0 to 3 of the main window.
    virtual void UnregisterHotKeys() = 0;
    virtual const HotKeyRegistration& LastHotKeyRegistration() const = 0;

    // The string value "Tarmikon" under HKCU\Software\Microsoft\Windows\CurrentVersion\Run:
    // written with the executable's full path (raises "Failed to set data for 'Tarmikon'" when it
    // cannot be written), deleted, or looked for.
    virtual void EnableAutostart() = 0;
    virtual void DisableAutostart() = 0;
    virtual bool IsAutostartEnabled() = 0;
};

}  // namespace tarmikon
