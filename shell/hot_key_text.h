#pragma once
// The names of the PrintScreen combinations as the program shows them, and the sentence that
// says which chosen combination another program holds (the settings dialog's line, the tray's
// balloon at start-up).

#include <string>

#include "shell/main_form_operations.h"

namespace tarmikon {

// By setting value (0 to 3): the items of the settings dialog's hot-key lists.
inline constexpr const char* kHotKeyNames[4] = {"PrintScreen", "PrintScreen + Ctrl",
                                                "PrintScreen + Alt", "PrintScreen + Shift"};

// Which chosen combination the registration could not register, or nothing when every chosen
// one was (or hot keys are off). UTF-8.
std::string HotKeyLineText(const HotKeyRegistration& registration);

}  // namespace tarmikon
