// iPicture: sign-in by url-encoded form with its error text in Windows-1251, a session cookie,
// uploads answered with a Refresh header that names the image page, and image pages holding the
// link in a text field of size 85.

#include "tools/standin_hosts/services.h"

namespace tarmikon::standin {
namespace {

// SignIn sets the cookie under this name and Upload checks it under the same name.
constexpr char kSessionCookie[] = "PHPSESSID";
// "Ошибка авторизации" in Windows-1251, the character set of the service's pages.
constexpr char kSignInError[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE0\xE2\xF2\xEE\xF0\xE8\xE7\xE0\xF6\xE8\xE8";

// The body goes in byte for byte, so text outside ASCII must already be Windows-1251 to agree with
// the charset declared here and passed to Page.
std::string Html(const std::string& body) {
    return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
           "charset=windows-1251\"><title>iPicture</title></head>\r\n<body>\r\n" +
           body + "\r\n</body></html>\r\n";
}

// The id ties the steps together. For a picture stored as ab, Upload sends the client to
// /Upload/view/ab.html, and ImagePage takes ab out of that path and shows the link /i/ab.png.
class IPicture : public Service {
  public:
    explicit IPicture(HostState& state) : Service("ipicture", state) {
        AddRoute("/User/Login_Check/", "POST", Stage::kSignIn, [this](Exchange& e) { SignIn(e); });
        AddRoute("/Upload/", "POST", Stage::kUpload, [this](Exchange& e) { Upload(e); });
        AddRoute("/Upload/view/*", "GET", Stage::kPage, [this](Exchange& e) { ImagePage(e); });
        AddRoute("/i/*", "GET", Stage::kPicture, [this](Exchange& e) { ServePicture(e, "/i/"); });
    }

  private:
    void SignIn(Exchange& e) {
        // Position 0 is login and position 1 is pwd, as used below.
        const std::optional<Pairs> fields = UrlEncodedFields(e, {"login", "pwd"});
        if (!fields) {
            return;
        }
        const std::string& login = (*fields)[0].second;
        // A failed sign-in is a 200 page without a session cookie. What marks it is the error
        // block in the page, not the status.
        if (e.Has(FaultKind::kRefuseSignIn) ||
            !state_.IsAccount(name_, login, (*fields)[1].second)) {
            e.Page(200, Html("<div class=\"error\">" + std::string(kSignInError) + "</div>"),
                   "windows-1251");
            return;
        }
        // Without path=/ a browser would limit the cookie to the directory of the sign-in address,
        // /User/Login_Check, and would not send it to /Upload/.
        e.response.set_header("Set-Cookie", std::string(kSessionCookie) + "=" +
                                                state_.OpenSession(name_, login) + "; path=/");
        e.record.signed_in_as = login;
        e.Page(200, Html("<div class=\"user\">Welcome back</div>"), "windows-1251");
    }

    void Upload(Exchange& e) {
        if (!CheckSessionCookie(e, kSessionCookie) ||
            !CheckFields(e, {TextField("userfile"), TextField("uploadtype", "1"),
                             TextField("method", "file"), FileField("file", "image/png")})) {
            return;
        }
        // The indexes 3 and 0 follow the list given to CheckFields: file is its last entry and
        // userfile its first.
        const Part& file = e.body.parts[3];
        // CheckFields is given no expected text for userfile, so it is compared here, once the
        // file's name is known. The match is exact: userfile C:\a.png with the file name a.png is
        // rejected.
        if (e.body.parts[0].content != file.filename) {
            e.Reject(400, "field \"userfile\" must carry the path of the file sent");
            return;
        }
        const std::optional<Stored> stored = StorePicture(e, file, "/i/");
        if (!stored) {
            return;
        }
        // The picture is already stored and the page stays 200, so with this fault the missing
        // header is the only difference a client sees.
        if (!e.Has(FaultKind::kNoRefresh)) {
            // The directory and the rest of the address are passed apart because the relative form
            // is written from the upload directory, as view/ab.html for the id ab.
            e.response.set_header(
                "Refresh",
                "0;url=" + RefreshAddress(e, "/Upload/", "view/" + stored->id + ".html"));
        }
        e.Page(200, Html("<p>The picture is uploaded. Please wait...</p>"), "windows-1251");
    }

    void ImagePage(Exchange& e) {
        // A path without an id and an id without a stored picture both end in 404, so a page is
        // shown only for a picture that exists.
        const std::optional<std::string> id = IdIn(e.request.path, "/Upload/view/", ".html");
        if (!id || !state_.Picture(name_, *id)) {
            e.Reject(404, "there is no image page " + e.request.path);
            return;
        }
        const std::string link = e.scheme + "://" + e.host + "/i/" + *id + ".png";
        // The page's own image can use a rooted address, while link has scheme and host because it
        // is meant to be pasted elsewhere.
        std::string body = "<h1>Your picture</h1>\r\n<img src=\"/i/" + *id + ".png\">\r\n";
        // Both fields hold the link: the one of size 60 wraps it in [img] tags, the one of size 85
        // has it bare. With the fault the picture is shown without either field.
        if (!e.Has(FaultKind::kNoLink)) {
            body +=
                "<table>\r\n<tr><td>Forum:</td><td><input type=\"text\" size=\"60\" "
                "value=\"[img]" +
                link +
                "[/img]\"></td></tr>\r\n"
                "<tr><td>Link:</td><td><input type=\"text\" size=\"85\" value=\"" +
                link + "\"></td></tr>\r\n</table>";
        }
        e.Page(200, Html(body), "windows-1251");
    }
};

}  // namespace

std::unique_ptr<Service> MakeIPicture(HostState& state) {
    return std::make_unique<IPicture>(state);
}

}  // namespace tarmikon::standin
