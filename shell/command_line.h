#pragma once
// What a start of tarmikon.exe asks for: the tray program, an import of a custom uploader, or an
// upload of an existing picture; and the forms in which a second start hands its command over to
// the running copy and gets the result of an upload back (WM_COPYDATA payloads). Portable: the
// texts are UTF-8.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarmikon {

struct ProgramCommand {
    enum class Kind { Start, Import, Upload };
    Kind kind = Kind::Start;
    std::string file;         // Import, Upload: the file as given
    std::string destination;  // Upload: the name after --to; empty: the destination chosen

    bool operator==(const ProgramCommand&) const = default;
};

// A command line that means nothing to the program; what() is the Russian text for the user,
// with the usage.
class CommandLineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The command of `arguments` (without the program's own name):
//   (none)                          the tray program
//   FILE.sxcu | --import FILE       import a custom uploader
//   --upload FILE [--to NAME]       upload FILE (--to may come first)
// Raises CommandLineError for anything else.
ProgramCommand ParseCommandLine(const std::vector<std::string>& arguments);

// The usage lines, for a refused command line.
extern const char kCommandLineUsage[];

// A command handed over to the running copy: the command, and for an upload the window of the
// second start that waits for its result (0: none).
struct HandOver {
    ProgramCommand command;
    std::uint64_t replyWindow = 0;

    bool operator==(const HandOver&) const = default;
};

// The most bytes a hand-over or a result may have; anything longer is refused.
inline constexpr std::size_t kMostHandOverBytes = 64 * 1024;

// WM_COPYDATA's dwData of the two forms.
inline constexpr std::uint32_t kHandOverTag = 0x544B4831;  // "TKH1"
inline constexpr std::uint32_t kResultTag = 0x544B5231;    // "TKR1"

std::string EncodeHandOver(const HandOver& handOver);
// The hand-over in `bytes`, or none when they are not exactly a hand-over of this form (any
// process of the desktop may send one): a known kind, a file where one is needed, well-formed
// UTF-8 without control characters, at most kMostHandOverBytes.
std::optional<HandOver> DecodeHandOver(std::string_view bytes);

// The result of an upload handed over: the link, or the error's text.
struct UploadOutcome {
    bool succeeded = false;
    std::string text;  // the link, or the reason it failed

    bool operator==(const UploadOutcome&) const = default;
};

std::string EncodeUploadOutcome(const UploadOutcome& outcome);
std::optional<UploadOutcome> DecodeUploadOutcome(std::string_view bytes);

}  // namespace tarmikon
