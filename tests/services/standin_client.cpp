#include "services/standin_client.h"

#include <charconv>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "upload/http/http_client.h"

namespace tarmikon::testing {
namespace {

// FromEnvironment requires a port for each of these names, so they must be spelled as in the
// environment variable.
constexpr const char* kServices[] = {"ipicture", "imageshack", "radikal", "habreffect", "fastpic"};

// A JSON value as the records use them.
struct Json {
    // The kind tells which of the other members are filled; the rest stay empty. Numbers keep
    // their written form, and the caller converts them.
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
    std::string text;  // string bytes, or the number as written
    std::vector<Json> items;
    // An object's members: keys[i] names values[i].
    std::vector<std::string> keys;
    std::vector<Json> values;

    // Returns the first match if a key occurs twice, and null if it is absent or the value is no
    // object, since keys is then empty. The pointer is valid only as long as this Json is.
    const Json* Member(std::string_view key) const {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) {
                return &values[i];
            }
        }
        return nullptr;
    }
};

// Reads the JSON that tools/standin_hosts/json.cpp writes: strings are bytes, a \u escape below
// 0x100 stands for one byte.
class JsonReader {
  public:
    // Only a view is kept, so the text must outlive the reader. The Json it returns holds copies
    // and does not depend on the text.
    explicit JsonReader(std::string_view text) : text_(text) {}

    Json ReadDocument() {
        Json value = ReadValue();
        SkipBlanks();
        if (at_ != text_.size()) {
            Fail("text after the value");
        }
        return value;
    }

  private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("record JSON at offset " + std::to_string(at_) + ": " + what +
                                 " in " + std::string(text_));
    }
    void SkipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\r' || text_[at_] == '\n')) {
            ++at_;
        }
    }
    // Blanks are skipped even if the character does not match, so after a failed call the position
    // is at the next significant character.
    bool Take(char c) {
        SkipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Take(c)) {
            Fail(std::string("expected '") + c + "'");
        }
    }
    bool TakeWord(std::string_view word) {
        SkipBlanks();
        // Near the end substr yields a shorter piece that compares unequal. Only the word's own
        // length is checked: in "nullx" the x is left over and is refused by whatever reads next.
        if (text_.substr(at_, word.size()) == word) {
            at_ += word.size();
            return true;
        }
        return false;
    }

    // A recursive descent: arrays and objects call it again for their elements, and each call
    // leaves the position just behind its value.
    Json ReadValue() {
        Json value;
        SkipBlanks();
        if (at_ == text_.size()) {
            Fail("missing value");
        }
        const char c = text_[at_];
        if (c == '{') {
            value.kind = Json::Kind::kObject;
            ++at_;
            // The empty object is handled first because the loop needs at least one member. A
            // trailing comma is therefore an error: after {"a":1, the loop wants another string
            // and finds the brace.
            if (!Take('}')) {
                do {
                    // ReadString expects the quote at the current position and skips no blanks
                    // itself, unlike ReadValue.
                    SkipBlanks();
                    value.keys.push_back(ReadString());
                    Expect(':');
                    value.values.push_back(ReadValue());
                } while (Take(','));
                Expect('}');
            }
        } else if (c == '[') {
            value.kind = Json::Kind::kArray;
            ++at_;
            if (!Take(']')) {
                do {
                    value.items.push_back(ReadValue());
                } while (Take(','));
                Expect(']');
            }
        } else if (c == '"') {
            value.kind = Json::Kind::kString;
            value.text = ReadString();
        } else if (TakeWord("null")) {
            value.kind = Json::Kind::kNull;
        } else if (TakeWord("true")) {
            value.kind = Json::Kind::kBool;
            value.text = "true";
        } else if (TakeWord("false")) {
            value.kind = Json::Kind::kBool;
            value.text = "false";
        } else {
            // Whatever is left is tried as a number: from 200, the characters up to the comma are
            // taken.
            value.kind = Json::Kind::kNumber;
            const std::size_t start = at_;
            while (at_ < text_.size() &&
                   std::string_view("+-.0123456789eE").find(text_[at_]) != std::string_view::npos) {
                ++at_;
            }
            // No number character at all means that the value starts with something unknown, such
            // as the bracket after a trailing comma in an array.
            if (at_ == start) {
                Fail("unexpected character");
            }
            value.text = std::string(text_.substr(start, at_ - start));
        }
        return value;
    }

    std::string ReadString() {
        if (at_ >= text_.size() || text_[at_] != '"') {
            Fail("expected a string");
        }
        ++at_;
        std::string bytes;
        while (true) {
            if (at_ >= text_.size()) {
                Fail("unterminated string");
            }
            const char c = text_[at_++];
            if (c == '"') {
                return bytes;
            }
            if (c != '\\') {
                bytes += c;
                continue;
            }
            if (at_ >= text_.size()) {
                Fail("unterminated escape");
            }
            const char e = text_[at_++];
            switch (e) {
                case 'n':
                    bytes += '\n';
                    break;
                case 'r':
                    bytes += '\r';
                    break;
                case 't':
                    bytes += '\t';
                    break;
                case 'b':
                    bytes += '\b';
                    break;
                case 'f':
                    bytes += '\f';
                    break;
                case 'u': {
                    unsigned code = 0;
                    const std::string_view hex = text_.substr(at_, 4);
                    const auto [end, error] =
                        std::from_chars(hex.data(), hex.data() + hex.size(), code, 16);
                    if (hex.size() != 4 || error != std::errc() || end != hex.data() + 4 ||
                        code > 0xFF) {
                        Fail("an escape that stands for no byte");
                    }
                    at_ += 4;
                    bytes += static_cast<char>(code);
                    break;
                }
                default:
                    bytes += e;  // \" \\ \/
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

std::string StringOf(const Json& record, std::string_view key) {
    const Json* value = record.Member(key);
    if (value == nullptr || value->kind != Json::Kind::kString) {
        throw std::runtime_error("record without the text \"" + std::string(key) + "\"");
    }
    return value->text;
}

// Only an explicit null gives an empty optional. A missing key still throws, through StringOf, so
// it is not mistaken for "not signed in" or "no link".
std::optional<std::string> StringOrNull(const Json& record, std::string_view key) {
    const Json* value = record.Member(key);
    if (value != nullptr && value->kind == Json::Kind::kNull) {
        return std::nullopt;
    }
    return StringOf(record, key);
}

}  // namespace

std::vector<std::string> StandinRecord::CookieNames() const {
    std::vector<std::string> names;
    for (const auto& cookie : cookies) {
        names.push_back(cookie.first);
    }
    return names;
}

StandinRecord ParseStandinRecord(std::string_view line) {
    const Json json = JsonReader(line).ReadDocument();
    StandinRecord record;
    record.service = StringOf(json, "service");
    record.stage = StringOf(json, "stage");
    record.method = StringOf(json, "method");
    record.target = StringOf(json, "target");
    record.host = StringOf(json, "host");
    record.signedInAs = StringOrNull(json, "signed_in_as");
    record.verdict = StringOf(json, "verdict");
    record.link = StringOrNull(json, "link");
    const Json* status = json.Member("status");
    if (status == nullptr || status->kind != Json::Kind::kNumber) {
        throw std::runtime_error("record without a status: " + std::string(line));
    }
    // The number was kept as text, so it is converted here: "200" becomes 200.
    record.status = std::atoi(status->text.c_str());
    const Json* cookies = json.Member("cookies");
    if (cookies == nullptr || cookies->kind != Json::Kind::kArray) {
        throw std::runtime_error("record without cookies: " + std::string(line));
    }
    for (const Json& pair : cookies->items) {
        // An element that is no array has no items, so this test refuses it too. Pairs in a list
        // keep the order of the cookies and allow a name to occur twice.
        if (pair.items.size() != 2) {
            throw std::runtime_error("a cookie that is no [name, value] pair: " +
                                     std::string(line));
        }
        record.cookies.emplace_back(pair.items[0].text, pair.items[1].text);
    }
    return record;
}

StandinHosts StandinHosts::FromEnvironment() {
    const char* ports = std::getenv(kPortsVariable);
    if (ports == nullptr) {
        throw std::runtime_error(std::string(kPortsVariable) +
                                 " is not set: run this test through "
                                 "tests/services/with-standin.sh");
    }
    StandinHosts hosts;
    // The variable holds blank-separated words such as "ipicture=8081 radikal=8083". Words without
    // an equals sign are passed over.
    std::istringstream words(ports);
    for (std::string word; words >> word;) {
        const std::size_t eq = word.find('=');
        if (eq != std::string::npos) {
            hosts.ports_[word.substr(0, eq)] = std::atoi(word.c_str() + eq + 1);
        }
    }
    for (const char* service : kServices) {
        // The index operator adds a missing name with port 0, and atoi gives 0 for text that is no
        // number, so one comparison catches both. Afterwards Port succeeds for all of kServices.
        if (hosts.ports_[service] <= 0) {
            throw std::runtime_error(std::string(kPortsVariable) + " names no port for " + service +
                                     ": \"" + ports + "\"");
        }
    }
    return hosts;
}

int StandinHosts::Port(const std::string& service) const {
    // A name that is not in the map throws std::out_of_range.
    return ports_.at(service);
}

std::string StandinHosts::Url(const std::string& service) const {
    // A stand-in started with --tls speaks HTTPS; its tests say so in the environment.
    const char* scheme = std::getenv("TARMIKON_STANDIN_SCHEME");
    return std::string(scheme != nullptr ? scheme : "http") +
           "://127.0.0.1:" + std::to_string(Port(service));
}

std::string StandinHosts::Control(const std::string& what, const std::string& body) {
    HttpClient http;
    // The control pages read the body as it is; a single line goes through the form encoding
    // unchanged but for its value's reserved characters, which fault and form names do not use.
    return http.PostForm(Url("ipicture") + "/__standin/" + what,
                         body.empty() ? std::vector<std::string>{} : std::vector{body});
}

void StandinHosts::SetFault(const std::string& fault) {
    // The host answers with the fault now active and a newline, or with nothing if there is none:
    // "no-link" must come back as "no-link\n". Without the comparison, a fault the host did not
    // accept would let a test run against a healthy service.
    const std::string active = Control("faults", fault);
    if (active != (fault.empty() ? "" : fault + "\n")) {
        throw std::runtime_error("the stand-in host took the fault \"" + fault + "\" as \"" +
                                 active + "\"");
    }
}

void StandinHosts::SetRefresh(const std::string& form) {
    // Unlike a fault, a refresh form cannot be empty, so the reply is always expected to be the
    // form and a newline.
    const std::string active = Control("refresh", form);
    if (active != form + "\n") {
        throw std::runtime_error("the stand-in host took the refresh form \"" + form + "\" as \"" +
                                 active + "\"");
    }
}

void StandinHosts::ClearRecords() {
    Control("requests/clear", "");
}

std::vector<StandinRecord> StandinHosts::Records() {
    HttpClient http;
    const std::string lines = http.Get(Url("ipicture") + "/__standin/requests");
    std::vector<StandinRecord> records;
    std::istringstream stream(lines);
    // Empty lines are skipped, so an empty reply gives an empty list. One malformed line throws
    // and no records are returned.
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty()) {
            records.push_back(ParseStandinRecord(line));
        }
    }
    return records;
}

}  // namespace tarmikon::testing
