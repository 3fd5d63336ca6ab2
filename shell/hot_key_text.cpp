/*
 * Joins the names of the chosen combinations that failed to register into one sentence, worded for
 * one or for several.
 */
#include "shell/hot_key_text.h"

namespace tarmikon {

std::string HotKeyLineText(const HotKeyRegistration& registration) {
    std::string held;
    int count = 0;
    for (const auto& key : {registration.key1, registration.key2}) {
        // The range check keeps the index inside kHotKeyNames.
        if (key && !key->registered && key->value >= 0 && key->value < 4) {
            held += (count++ ? ", " : "") + std::string(kHotKeyNames[key->value]);
        }
    }
    if (count == 0) {
        return {};
    }
    return (count == 1 ? "Занято другой программой: " : "Заняты другой программой: ") + held;
}

}  // namespace tarmikon
