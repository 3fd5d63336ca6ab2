// Radikal: an ASP.NET-style sign-in taking a multipart form, which on success sets the session
// cookies and redirects to the default page named in the form, and on failure answers its error
// text in UTF-8; uploads answered with the link in the hidden field "url4res".

#include "tools/standin_hosts/services.h"

namespace tarmikon::standin {
namespace {

// SignIn sets this cookie, and DefaultPage and Upload look the session up by it, so the three must
// agree on the name.
constexpr char kAuthCookie[] = ".ASPXAUTH";
// "Вход" in Windows-1251: the caption of the sign-in button, sent as its value.
constexpr char kButtonValue[] = "\xC2\xF5\xEE\xE4";

std::string Html(const std::string& body) {
    return "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>Радикал — "
           "фотохостинг</title></head>\r\n<body>\r\n" +
           body + "\r\n</body></html>\r\n";
}

// Sign-in, default page, upload and picture download, one handler per route. The handlers stop as
// soon as a check of the base class returns false, since that check has already written the
// rejection.
class Radikal : public Service {
  public:
    explicit Radikal(HostState& state) : Service("radikal", state) {
        AddRoute("/REGISTER/PageLogin.aspx", "POST", Stage::kSignIn,
                 [this](Exchange& e) { SignIn(e); });
        AddRoute("/default.aspx", "GET", Stage::kSignIn, [this](Exchange& e) { DefaultPage(e); });
        AddRoute("/action.aspx", "POST", Stage::kUpload, [this](Exchange& e) { Upload(e); });
        AddRoute("/u/*", "GET", Stage::kPicture, [this](Exchange& e) { ServePicture(e, "/u/"); });
    }

  private:
    void SignIn(Exchange& e) {
        // Built from the scheme and host of this very request, so the form's "rurl" must name the
        // same host and port the client connected to.
        const std::string default_page = e.scheme + "://" + e.host + "/default.aspx";
        // Passing this check fixes the number and order of the parts, which is what lets the code
        // below take parts[1] as the login and parts[2] as the password.
        if (!CheckFields(
                e, {TextField("postpass", "yes"), TextField("username"), TextField("upassword"),
                    TextField("ButtonOK", kButtonValue), TextField("rurl", default_page)})) {
            return;
        }
        const std::string& login = e.body.parts[1].content;
        // A refused sign-in is still a 200 page, and Page records it as "accepted". What tells it
        // apart is the error text, the absence of cookies and an empty signed_in_as.
        if (e.Has(FaultKind::kRefuseSignIn) ||
            !state_.IsAccount(name_, login, e.body.parts[2].content)) {
            e.Page(200, Html("<form method=\"post\"><span class=\"error\">Неверный логин и/или "
                             "пароль.</span></form>"));
            return;
        }
        // The headers are a multimap, so the two emplace calls yield two Set-Cookie fields. This
        // one carries the token that a later request is recognised by; the ASP.NET_SessionId token
        // is not kept here.
        e.response.headers.emplace("Set-Cookie", std::string(kAuthCookie) + "=" +
                                                     state_.OpenSession(name_, login) +
                                                     "; path=/; HttpOnly");
        e.response.headers.emplace("Set-Cookie",
                                   "ASP.NET_SessionId=" + state_.Token() + "; path=/; HttpOnly");
        e.record.signed_in_as = login;
        e.Page(302, Html("<h2>Object moved to <a href=\"" + default_page + "\">here</a>.</h2>"));
        e.response.set_header("Location", default_page);
    }

    void DefaultPage(Exchange& e) {
        // A request without the cookie passes and gets the sign-in link below; a cookie that names
        // no session has already been answered with 403.
        if (!CheckSessionCookie(e, kAuthCookie)) {
            return;
        }
        e.Page(200, Html(e.record.signed_in_as.empty()
                             ? "<a href=\"/REGISTER/PageLogin.aspx\">Вход</a>"
                             : "<span class=\"user\">Добро пожаловать!</span>"));
    }

    void Upload(Exchange& e) {
        // An upload without the cookie is taken as anonymous, so signing in first is not required.
        if (!CheckSessionCookie(e, kAuthCookie) ||
            !CheckFields(e, {TextField("upload", "yes"), TextField("GEO_POINT_ID", ""),
                             FileField("attach", "image")})) {
            return;
        }
        const std::optional<Stored> stored = StorePicture(e, e.body.parts[2], "/u/");
        if (!stored) {
            return;
        }
        std::string body = "<h2>Картинка загружена</h2>\r\n";
        // With this fault the picture is still stored and its link recorded; just the reply lacks
        // the fields.
        if (!e.Has(FaultKind::kNoLink)) {
            // Only the last input holds the plain link. The first has another id and a /page/
            // address. The second shares the id url4res but puts its attributes in another order
            // and adds "?order", so a client that searches by id alone finds that one first.
            body += "<input type=\"hidden\" id=\"url1res\" value=\"" + e.scheme + "://" + e.host +
                    "/page/" + stored->id + "\" />\r\n" +
                    "<input id=\"url4res\" type=\"hidden\" value=\"" + stored->link +
                    "?order\" />\r\n" + "<input type=\"hidden\" id=\"url4res\" value=\"" +
                    stored->link + "\" />\r\n";
        }
        e.Page(200, Html(body));
    }
};

}  // namespace

std::unique_ptr<Service> MakeRadikal(HostState& state) {
    return std::make_unique<Radikal>(state);
}

}  // namespace tarmikon::standin
