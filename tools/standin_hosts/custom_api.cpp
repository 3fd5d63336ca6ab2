// The custom API: a host of today, for the program's custom uploaders, speaking several shapes
// of request and reply on one port. Every upload stores the PNG and serves it back at
// /c/ID.png; GET /c/delete/ID is its deletion link.
//
//   POST /json/upload      multipart "file"  -> {"data":{"files":[{"url":..,"delete":..}]}}
//   POST /array/upload     multipart "image" -> [{"link": ..}]  (a root array)
//   POST /text/upload      multipart "upload" -> an HTML page with the link, read by a pattern
//   POST /xml/upload       multipart "file"  -> <upload><link>..</link></upload>
//   POST /redirect/upload  multipart "file"  -> 303 to the picture: the final address is the link
//   POST /key/upload       multipart "file" with "X-Api-Key: test-key-123" -> JSON; without it
//                          401 {"error":{"message":"..."}}
//   POST /query/upload     multipart "file" with ?key=k1&album=... -> JSON; otherwise 400 with
//                          a JSON error
//   PUT  /binary/upload    the PNG as the whole body (image/png) -> the link as plain text
//
// Text fields of a multipart upload are accepted in any number before the file and recorded.

#include "tools/standin_hosts/png_check.h"
#include "tools/standin_hosts/services.h"

namespace tarmikon::standin {
namespace {

constexpr char kApiKey[] = "test-key-123";

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

class CustomApi : public Service {
  public:
    explicit CustomApi(HostState& state) : Service("custom", state) {
        AddRoute("/json/upload", "POST", Stage::kUpload, [this](Exchange& e) { Json(e); });
        AddRoute("/array/upload", "POST", Stage::kUpload, [this](Exchange& e) { Array(e); });
        AddRoute("/text/upload", "POST", Stage::kUpload, [this](Exchange& e) { Text(e); });
        AddRoute("/xml/upload", "POST", Stage::kUpload, [this](Exchange& e) { Xml(e); });
        AddRoute("/redirect/upload", "POST", Stage::kUpload, [this](Exchange& e) { Redirect(e); });
        AddRoute("/key/upload", "POST", Stage::kUpload, [this](Exchange& e) { Key(e); });
        AddRoute("/query/upload", "POST", Stage::kUpload, [this](Exchange& e) { Query(e); });
        AddRoute("/binary/upload", "PUT", Stage::kUpload, [this](Exchange& e) { Binary(e); });
        AddRoute("/c/delete/*", "GET", Stage::kPage, [this](Exchange& e) { Delete(e); });
        AddRoute("/c/*", "GET", Stage::kPicture, [this](Exchange& e) { ServePicture(e, "/c/"); });
    }

  private:
    // The PNG of multipart field `field` (the last part; text parts may come before it), stored.
    std::optional<Stored> Upload(Exchange& e, const std::string& field) {
        if (!e.body.multipart) {
            e.Reject(415, "expected a multipart/form-data body, got \"" +
                              e.request.get_header_value("Content-Type") + "\"");
            return std::nullopt;
        }
        std::vector<ExpectedField> expected;
        for (std::size_t i = 0; i + 1 < e.body.parts.size(); ++i) {
            expected.push_back(TextField(e.body.parts[i].name));
        }
        expected.push_back(FileField(field, "image/png"));
        if (!CheckFields(e, expected)) {
            return std::nullopt;
        }
        return StorePicture(e, e.body.parts.back(), "/c/");
    }

    std::string DeletionLink(const Exchange& e, const Stored& stored) const {
        return e.scheme + "://" + e.host + "/c/delete/" + stored.id;
    }

    std::string FilesReply(const Exchange& e, const Stored& stored) const {
        return "{\"status\":\"ok\",\"data\":{\"files\":[{\"url\":" + JsonString(stored.link) +
               ",\"delete\":" + JsonString(DeletionLink(e, stored)) +
               ",\"size\":" + std::to_string(e.body.parts.back().content.size()) + "}]}}";
    }

    void JsonError(Exchange& e, int status, const std::string& message) {
        e.Reply(status, "{\"error\":{\"message\":" + JsonString(message) + "}}",
                "application/json");
        e.record.verdict = "rejected: " + message;
    }

    void Json(Exchange& e) {
        if (const auto stored = Upload(e, "file")) {
            e.Reply(200, FilesReply(e, *stored), "application/json");
        }
    }

    void Array(Exchange& e) {
        if (const auto stored = Upload(e, "image")) {
            e.Reply(200, "[{\"link\":" + JsonString(stored->link) + "}]", "application/json");
        }
    }

    void Text(Exchange& e) {
        if (const auto stored = Upload(e, "upload")) {
            e.Page(200, "<html><body><p>Uploaded!</p><a class=\"view\" href=\"" + stored->link +
                            "\">view</a></body></html>\r\n");
        }
    }

    void Xml(Exchange& e) {
        if (const auto stored = Upload(e, "file")) {
            e.Reply(200,
                    "<?xml version=\"1.0\"?>\n<upload id=\"" + stored->id + "\"><link>" +
                        stored->link + "</link><delete>" + DeletionLink(e, *stored) +
                        "</delete></upload>\n",
                    "application/xml");
        }
    }

    void Redirect(Exchange& e) {
        if (const auto stored = Upload(e, "file")) {
            e.response.set_redirect(stored->link, 303);
            e.record.status = 303;
            e.record.verdict = "accepted";
        }
    }

    void Key(Exchange& e) {
        if (e.request.get_header_value("X-Api-Key") != kApiKey) {
            JsonError(e, 401, "неверный ключ API");
            return;
        }
        Json(e);
    }

    void Query(Exchange& e) {
        if (e.request.get_param_value("key") != "k1" || !e.request.has_param("album")) {
            JsonError(e, 400, "нужны параметры key и album");
            return;
        }
        Json(e);
    }

    void Binary(Exchange& e) {
        if (e.request.get_header_value("Content-Type") != "image/png") {
            e.Reject(415, "expected image/png, got \"" +
                              e.request.get_header_value("Content-Type") + "\"");
            return;
        }
        Part file;
        file.name = "body";
        file.filename = "body.png";
        file.content = e.body.raw;
        if (const auto stored = StorePicture(e, file, "/c/")) {
            e.Reply(200, stored->link + "\n", "text/plain");
        }
    }

    void Delete(Exchange& e) {
        const std::optional<std::string> id = IdIn(e.request.path, "/c/delete/", "");
        e.Reply(200, "deleted " + id.value_or("") + "\n", "text/plain");
    }
};

}  // namespace

std::unique_ptr<Service> MakeCustomApi(HostState& state) {
    return std::make_unique<CustomApi>(state);
}

}  // namespace tarmikon::standin
