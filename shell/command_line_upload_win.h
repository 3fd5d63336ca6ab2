#pragma once
// An upload asked for on the command line (--upload FILE [--to NAME]): an existing picture, a
// PNG, JPEG or GIF as it is and a BMP encoded to PNG first, uploaded by the upload job without the
// upload window, to the destination chosen in the settings or to the one named. Its hand-off file
// lies in a folder of its own, so it never meets the upload of a shot running beside it.

#include <functional>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "upload/services/client_ports.h"

namespace tarmikon {

// The destinations as the settings dialog's list names them, in its order.
std::vector<std::string> DestinationListNames(SettingsPort& settings);

// The service that `name` stands for: its name in the list, or its built-in host alone (letters
// in any case); -1 when none.
int ServiceNamed(SettingsPort& settings, const std::string& name);

// Starts the upload of `file` to `destination` (empty: the one chosen). `ended` is called once,
// on the job's thread, with the link or the reason for the failure. A file that is no picture
// of those kinds, or an unknown destination, fails at once: `ended` is then called before this
// returns.
void StartCommandLineUpload(const std::wstring& file, const std::string& destination,
                            std::function<void(const UploadOutcome&)> ended);

// The same, and waits for its end.
UploadOutcome RunCommandLineUpload(const std::wstring& file, const std::string& destination);

}  // namespace tarmikon
