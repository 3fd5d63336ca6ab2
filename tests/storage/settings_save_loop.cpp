// Helper process of settings_store_test: saves the two setting sets in turn, forever, until the
// test kills it. argv[1] is the handle value of an inherited event, set after the first save.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "storage/settings_store.h"
#include "storage/two_setting_sets.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const auto ready = reinterpret_cast<HANDLE>(std::strtoull(argv[1], nullptr, 10));
    const tarmikon::AllSettings sets[] = {tarmikon::testing::SettingSetA(),
                                          tarmikon::testing::SettingSetB()};
    tarmikon::WriteAllSettings(sets[1]);  // warm: later saves run at their usual pace
    ::SetEvent(ready);
    for (size_t i = 0;; ++i) {
        tarmikon::WriteAllSettings(sets[i % 2]);
    }
}
