/*
 * Turns the bytes of an uploader file into a checked CustomUploader, or raises an error with a
 * Russian text naming what is wrong. Size and nesting are bounded while the text is still raw,
 * then the JSON tree is read field by field through small helpers that ignore the case of key
 * names. Defaults depend on fields read earlier: the version picks the template syntax, the
 * address can supply the name, and the form fields can decide the body kind. Templates are parsed
 * last, since that needs both the syntax and the regex list, and the parsed forms are thrown away:
 * the result keeps the texts.
 */
#include "upload/custom/sxcu_reader.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "upload/custom/template.h"

#include "upload/http/http_text.h"

namespace tarmikon {
namespace {

// Ordered: the fields, parameters and headers go out in the order the file gives them.
using json = nlohmann::ordered_json;

// Nesting deeper than any real uploader file; deeper files are refused before they are built.
constexpr int kMaxFileDepth = 32;

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Line and column (from 1) of byte `offset` of `text`; the column counts characters.
std::string Position(std::string_view text, std::size_t offset) {
    // An offset past the end is read as the end of the text, which keeps the loop within bounds
    // when the input stops too early.
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "строка " + std::to_string(line) + ", столбец " + std::to_string(column);
}

// The member `key` of `object`, matched without letter case (as the format's own reader does).
const json* Member(const json& object, std::string_view key) {
    // Goes through the members in file order, so when two keys differ only in case the first one
    // wins. The pointer refers into the object and lasts as long as the object does.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (EqualsNoCase(it.key(), key)) {
            return &it.value();
        }
    }
    return nullptr;
}

// A scalar as text: strings as they are, numbers and booleans as written, null as empty.
std::string ScalarText(const json& value, std::string_view field) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_null()) {
        return {};
    }
    if (value.is_number() || value.is_boolean()) {
        return value.dump();
    }
    throw CustomUploaderError("поле " + std::string(field) + " должно быть текстом");
}

// A missing field and a null one both come back as an empty string, so callers cannot tell them
// apart and treat empty as "not given".
std::string TextField(const json& root, std::string_view key) {
    const json* value = Member(root, key);
    return value ? ScalarText(*value, key) : std::string();
}

std::vector<NameValue> PairsField(const json& root, std::string_view key) {
    std::vector<NameValue> pairs;
    const json* value = Member(root, key);
    if (value == nullptr || value->is_null()) {
        return pairs;
    }
    if (!value->is_object()) {
        throw CustomUploaderError("поле " + std::string(key) + " должно быть объектом");
    }
    for (auto it = value->begin(); it != value->end(); ++it) {
        // The field passed for errors is the full path, such as "Headers.Authorization", so a list
        // or object in place of a value is traced to its row.
        pairs.push_back({it.key(), ScalarText(it.value(), std::string(key) + "." + it.key())});
    }
    return pairs;
}

// Compares with the names from BodyKindName, so reading and writing share one spelling. A new kind
// must be added to this list as well as to that function, or files naming it are refused.
BodyKind ParseBodyKind(const std::string& text) {
    for (BodyKind kind : {BodyKind::None, BodyKind::MultipartFormData, BodyKind::Binary,
                          BodyKind::FormUrlEncoded, BodyKind::Json, BodyKind::Xml}) {
        if (EqualsNoCase(text, BodyKindName(kind))) {
            return kind;
        }
    }
    throw CustomUploaderError("неизвестный вид тела запроса Body: \"" + text + "\"");
}

// The major number of a version text ("14.1.0" -> 14); 0 when it has none.
int MajorVersion(const std::string& version) {
    int major = 0;
    for (char c : version) {
        // The bound keeps the number from overflowing: a value of at most 1000 takes one more
        // digit, so the result never exceeds 10009. "99999" stops at 9999. A text that does not
        // begin with a digit, such as "v14", gives 0.
        if (c < '0' || c > '9' || major > 1000) {
            break;
        }
        major = major * 10 + (c - '0');
    }
    return major;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The host of an address such as "https://host:port/path" (its literal part).
std::string HostOf(const std::string& url) {
    const auto start = url.find("://");
    if (start == std::string::npos) {
        return {};
    }
    const auto hostStart = start + 3;
    // Besides the port, path, query and fragment marks, the search stops at "{" and "$", where
    // template syntax begins. An address whose host starts with a template call therefore yields
    // an empty host.
    const auto hostEnd = url.find_first_of(":/?#{$", hostStart);
    return url.substr(hostStart,
                      hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
}

json ParseJson(std::string_view text) {
    // Called by the parser as it goes, so throwing here ends the parse at once. Returning true
    // keeps the value just read. The exception is not a JSON library type, so it passes both
    // handlers below unchanged.
    const json::parser_callback_t depthBound = [](int depth, json::parse_event_t, json&) {
        if (depth > kMaxFileDepth) {
            throw CustomUploaderError("файл вложен слишком глубоко");
        }
        return true;
    };
    try {
        return json::parse(text.begin(), text.end(), depthBound);
    } catch (const json::parse_error& error) {
        // The parser names the byte after the fault; the fault is the byte before it.
        const std::size_t at = error.byte > 0 ? error.byte - 1 : 0;
        throw CustomUploaderError("файл не является JSON: ошибка в " + Position(text, at));
    } catch (const json::exception&) {
        // A number too large for a double, and the like.
        throw CustomUploaderError("файл не является JSON: в нём число вне допустимых пределов");
    }
}

}  // namespace

std::string_view BodyKindName(BodyKind kind) {
    switch (kind) {
        case BodyKind::None:
            return "None";
        case BodyKind::MultipartFormData:
            return "MultipartFormData";
        case BodyKind::Binary:
            return "Binary";
        case BodyKind::FormUrlEncoded:
            return "FormURLEncoded";
        case BodyKind::Json:
            return "JSON";
        case BodyKind::Xml:
            return "XML";
    }
    // Reached just for a value outside the enumerators, such as one cast from an integer.
    return "None";
}

CustomUploader ReadCustomUploader(std::string_view fileBytes) {
    // Checked before any parsing, so an oversized file costs no tree in memory. The shift turns
    // bytes into mebibytes for the message: 1 << 20 becomes 1.
    if (fileBytes.size() > kMaxUploaderFile) {
        throw CustomUploaderError("файл больше " + std::to_string(kMaxUploaderFile >> 20) +
                                  " МиБ: это не файл загрузчика");
    }
    // The JSON must start at the first byte, so the mark is dropped. A file shorter than three
    // bytes is no problem: substr then returns what there is. Error positions are counted from
    // after the mark.
    if (fileBytes.substr(0, 3) == "\xEF\xBB\xBF") {
        fileBytes.remove_prefix(3);
    }
    const json root = ParseJson(fileBytes);
    if (!root.is_object()) {
        throw CustomUploaderError("файл загрузчика должен быть объектом JSON");
    }

    CustomUploader uploader;
    uploader.version = TextField(root, "Version");
    // "14.1.0" gives 14 and the new syntax, "13.7" gives 13 and the old one; a missing version
    // gives 0 and so the old one too.
    uploader.syntax =
        MajorVersion(uploader.version) >= 14 ? TemplateSyntax::New : TemplateSyntax::Old;
    for (std::string_view key : {"DestinationType"}) {
        std::string types = TextField(root, key);
        for (std::size_t start = 0; start <= types.size();) {
            // Without the min, the last piece would give npos, and adding 1 would wrap to 0 and
            // restart the loop. For "ImageUploader, FileUploader", 27 bytes long, the first piece
            // ends at 13 and the next starts at 14; the second ends at 27, and start becomes 28,
            // which ends the loop.
            const auto comma = std::min(types.find(',', start), types.size());
            std::string type = Trim(std::string_view(types).substr(start, comma - start));
            if (!type.empty()) {
                uploader.destinationTypes.push_back(std::move(type));
            }
            start = comma + 1;
        }
    }

    std::string method = TextField(root, "RequestMethod");
    if (method.empty()) {
        method = TextField(root, "RequestType");  // the field's name in older files
    }
    // POST stands in when neither field gives any text. A value of blanks alone is not empty at
    // this point, becomes empty after trimming, and is refused below.
    uploader.requestMethod = method.empty() ? "POST" : Upper(Trim(method));
    const auto methods = {"POST", "PUT", "PATCH", "GET", "DELETE"};
    if (std::find(methods.begin(), methods.end(), uploader.requestMethod) == methods.end()) {
        throw CustomUploaderError("неизвестный метод запроса RequestMethod: \"" + method + "\"");
    }

    uploader.requestUrl = Trim(TextField(root, "RequestURL"));
    if (uploader.requestUrl.empty()) {
        throw CustomUploaderError("в файле нет адреса RequestURL");
    }
    // The scheme has to be written out literally: the text is still a template here, so an address
    // that begins with a template call is refused.
    if (!StartsWithNoCase(uploader.requestUrl, "http://") &&
        !StartsWithNoCase(uploader.requestUrl, "https://")) {
        throw CustomUploaderError("адрес RequestURL должен начинаться с http:// или https://: \"" +
                                  uploader.requestUrl + "\"");
    }
    uploader.name = Trim(TextField(root, "Name"));
    if (uploader.name.empty()) {
        // Must follow the address checks, since the host is cut from the address. The name is used
        // in messages to the user, so an uploader without one is not accepted.
        uploader.name = HostOf(uploader.requestUrl);
    }
    if (uploader.name.empty()) {
        throw CustomUploaderError("у загрузчика нет имени, и его не взять из адреса RequestURL");
    }

    uploader.parameters = PairsField(root, "Parameters");
    uploader.headers = PairsField(root, "Headers");
    uploader.arguments = PairsField(root, "Arguments");
    uploader.fileFormName = TextField(root, "FileFormName");
    uploader.data = TextField(root, "Data");
    // A body kind in the file wins. Without it, a file part name means multipart; failing that,
    // form fields mean an url-encoded form, and no form fields mean no body. The arguments and the
    // file part name therefore have to be read first.
    const std::string body = Trim(TextField(root, "Body"));
    if (!body.empty()) {
        uploader.body = ParseBodyKind(body);
    } else if (!uploader.fileFormName.empty()) {
        uploader.body = BodyKind::MultipartFormData;  // older files name no body kind
    } else {
        uploader.body = uploader.arguments.empty() ? BodyKind::None : BodyKind::FormUrlEncoded;
    }
    // Placed after the choice above, though it can fail just for a kind the file names itself: the
    // multipart default is taken when the part name is present.
    if (uploader.body == BodyKind::MultipartFormData && uploader.fileFormName.empty()) {
        throw CustomUploaderError("для тела MultipartFormData нужно поле FileFormName");
    }

    uploader.url = TextField(root, "URL");
    uploader.thumbnailUrl = TextField(root, "ThumbnailURL");
    uploader.deletionUrl = TextField(root, "DeletionURL");
    uploader.errorMessage = TextField(root, "ErrorMessage");
    if (const json* list = Member(root, "RegexList"); list != nullptr && !list->is_null()) {
        if (!list->is_array()) {
            throw CustomUploaderError("поле RegexList должно быть списком");
        }
        // Order is kept because templates refer to patterns by position. The list must be complete
        // before the template checks below, which pass it to the parser.
        for (const json& pattern : *list) {
            uploader.regexList.push_back(ScalarText(pattern, "RegexList"));
        }
    }

    // Only uploaders that take a picture: an image or file uploader, or one without a type that
    // sends a file.
    const bool takesFiles =
        uploader.destinationTypes.empty()
            ? (uploader.body == BodyKind::MultipartFormData || uploader.body == BodyKind::Binary)
            : std::any_of(uploader.destinationTypes.begin(), uploader.destinationTypes.end(),
                          [](const std::string& type) {
                              return EqualsNoCase(type, "ImageUploader") ||
                                     EqualsNoCase(type, "FileUploader");
                          });
    if (!takesFiles) {
        throw CustomUploaderError(
            "загрузчик не принимает картинки и файлы (DestinationType без ImageUploader и "
            "FileUploader)");
    }

    // Every template must parse; errors name their field.
    const auto check = [&](const std::string& text, const std::string& field) {
        ParseTemplate(text, uploader.syntax, uploader.regexList, field);
    };
    check(uploader.requestUrl, "RequestURL");
    for (const auto& [field, pairs] :
         {std::pair{"Parameters", &uploader.parameters}, std::pair{"Headers", &uploader.headers},
          std::pair{"Arguments", &uploader.arguments}}) {
        for (const NameValue& pair : *pairs) {
            // Values are checked as templates, names are not: the name just completes the field
            // path in the error, such as "Arguments.key".
            check(pair.value, std::string(field) + "." + pair.name);
        }
    }
    check(uploader.data, "Data");
    check(uploader.url, "URL");
    check(uploader.thumbnailUrl, "ThumbnailURL");
    check(uploader.deletionUrl, "DeletionURL");
    check(uploader.errorMessage, "ErrorMessage");
    return uploader;
}

}  // namespace tarmikon
