/*
 * Turns the program's arguments into a ProgramCommand, and turns commands and upload results into
 * byte strings and back. ParseCommandLine throws with the usage text on anything it cannot accept.
 * The encoders join fields with NULs behind a magic word and check nothing; the decoders split
 * through Fields, then test each field and return none on a mismatch. Field order and the kind
 * words must therefore stay the same on both sides.
 */
#include "shell/command_line.h"

#include <algorithm>
#include <charconv>

#include "upload/services/service_clients.h"

namespace tarmikon {

const char kCommandLineUsage[] =
    "Использование:\n"
    "  tarmikon.exe                              значок в области уведомлений\n"
    "  tarmikon.exe ФАЙЛ.sxcu\n"
    "  tarmikon.exe --import ФАЙЛ.sxcu           добавить свой сервис из файла .sxcu\n"
    "  tarmikon.exe --upload ФАЙЛ [--to ИМЯ]     залить картинку (PNG, JPEG, GIF, BMP) и\n"
    "                                            вывести ссылку";

namespace {

constexpr std::string_view kHandOverMagic = "Tarmikon.HandOver.1";
constexpr std::string_view kResultMagic = "Tarmikon.Result.1";

[[noreturn]] void Refuse(const std::string& what) {
    throw CommandLineError(what + "\n" + kCommandLineUsage);
}

// `end` must be lower case, since just the letters of `text` are folded, and ASCII ones alone:
// "A.SXCU" matches ".sxcu". The size test comes first so that the iterator cannot start before the
// text.
bool EndsWithNoCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) {
                          return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
                      });
}

// DecodeHandOver compares against these same words.
const char* KindName(ProgramCommand::Kind kind) {
    switch (kind) {
        case ProgramCommand::Kind::Import:
            return "import";
        case ProgramCommand::Kind::Upload:
            return "upload";
        default:
            return "start";
    }
}

// The NUL-separated fields of a payload that begins with `magic`; none when it does not or the
// count differs.
std::optional<std::vector<std::string_view>> Fields(std::string_view bytes, std::string_view magic,
                                                    std::size_t count) {
    // The views returned point into `bytes`, which must outlive them.
    if (bytes.size() > kMostHandOverBytes || !IsValidUtf8(bytes)) {
        return std::nullopt;
    }
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = bytes.find('\0', start);
        // For the last field `end` is npos, and substr clamps the huge count to what is left.
        // Empty input thus gives one empty field, so fields[0] below exists.
        fields.push_back(bytes.substr(start, end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    if (fields.size() != count || fields[0] != magic) {
        return std::nullopt;
    }
    return fields;
}

bool HasControlCharacters(std::string_view text) {
    // Without the cast, bytes of non-ASCII UTF-8 would be negative where char is signed, and would
    // count as control characters.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Empty fields keep their place: a plain start becomes magic, "start", two empty fields and "0",
// with four NULs between them. The list must not be empty, because the last NUL is popped.
std::string Join(std::initializer_list<std::string_view> fields) {
    std::string bytes;
    for (std::string_view field : fields) {
        bytes.append(field);
        bytes.push_back('\0');
    }
    bytes.pop_back();
    return bytes;
}

}  // namespace

ProgramCommand ParseCommandLine(const std::vector<std::string>& arguments) {
    ProgramCommand command;
    if (arguments.empty()) {
        return command;
    }
    // A lone argument without "--" is a file to import; beside other arguments a bare file name is
    // refused in the loop as unknown.
    if (arguments.size() == 1 && arguments[0].rfind("--", 0) != 0) {
        if (!EndsWithNoCase(arguments[0], ".sxcu")) {
            Refuse("Неизвестный аргумент: " + arguments[0]);
        }
        command.kind = ProgramCommand::Kind::Import;
        command.file = arguments[0];
        return command;
    }
    bool haveDestination = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option != "--import" && option != "--upload" && option != "--to") {
            Refuse("Неизвестный аргумент: " + option);
        }
        // Refusing an empty value here guarantees a non-empty file for every import or upload.
        if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
            Refuse("После " + option + " нужно значение");
        }
        const std::string& value = arguments[++i];
        if (option == "--to") {
            if (haveDestination) {
                Refuse("--to указан дважды");
            }
            haveDestination = true;
            command.destination = value;
            continue;
        }
        // Kind doubles as the "already given" mark: it stays Start until --import or --upload is
        // seen.
        if (command.kind != ProgramCommand::Kind::Start) {
            Refuse("Можно указать только одно из --import и --upload, один раз");
        }
        command.kind =
            option == "--import" ? ProgramCommand::Kind::Import : ProgramCommand::Kind::Upload;
        command.file = value;
    }
    // Arguments were given and each pass sets a kind or a destination, so Start here means --to
    // stood alone.
    if (command.kind == ProgramCommand::Kind::Start) {
        Refuse("--to указывают вместе с --upload");
    }
    // Tested after the loop because --to may come before the option it belongs to.
    if (haveDestination && command.kind != ProgramCommand::Kind::Upload) {
        Refuse("--to указывают только вместе с --upload");
    }
    return command;
}

std::string EncodeHandOver(const HandOver& handOver) {
    const std::string reply = std::to_string(handOver.replyWindow);
    return Join({kHandOverMagic, KindName(handOver.command.kind), handOver.command.file,
                 handOver.command.destination, reply});
}

std::optional<HandOver> DecodeHandOver(std::string_view bytes) {
    const auto fields = Fields(bytes, kHandOverMagic, 5);
    if (!fields) {
        return std::nullopt;
    }
    HandOver handOver;
    const std::string_view kind = (*fields)[1];
    if (kind == "import") {
        handOver.command.kind = ProgramCommand::Kind::Import;
    } else if (kind == "upload") {
        handOver.command.kind = ProgramCommand::Kind::Upload;
    } else if (kind != "start") {
        return std::nullopt;
    }
    handOver.command.file = (*fields)[2];
    handOver.command.destination = (*fields)[3];
    const bool needsFile = handOver.command.kind != ProgramCommand::Kind::Start;
    // The equality refuses two cases at once: an import or upload without a file, and a start that
    // carries one.
    if (needsFile == handOver.command.file.empty() ||
        (handOver.command.kind != ProgramCommand::Kind::Upload &&
         !handOver.command.destination.empty()) ||
        HasControlCharacters(handOver.command.file) ||
        HasControlCharacters(handOver.command.destination)) {
        return std::nullopt;
    }
    const std::string_view reply = (*fields)[4];
    const auto [end, error] =
        std::from_chars(reply.data(), reply.data() + reply.size(), handOver.replyWindow);
    // from_chars stops at the first non-digit, so the end test refuses "12x"; a sign, a space in
    // front or a number beyond 64 bits also fails.
    if (reply.empty() || error != std::errc() || end != reply.data() + reply.size()) {
        return std::nullopt;
    }
    return handOver;
}

std::string EncodeUploadOutcome(const UploadOutcome& outcome) {
    return Join({kResultMagic, outcome.succeeded ? "0" : "1", outcome.text});
}

// The text may hold line breaks, unlike a hand-over's fields, but a NUL in it would change the
// field count and be refused.
std::optional<UploadOutcome> DecodeUploadOutcome(std::string_view bytes) {
    const auto fields = Fields(bytes, kResultMagic, 3);
    if (!fields || ((*fields)[1] != "0" && (*fields)[1] != "1")) {
        return std::nullopt;
    }
    return UploadOutcome{(*fields)[1] == "0", std::string((*fields)[2])};
}

}  // namespace tarmikon
