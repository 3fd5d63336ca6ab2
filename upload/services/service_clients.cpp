/*
 * Signs in to picture hosts, uploads the PNG hand-off file as a multipart form and cuts the
 * resulting link out of the answer with FirstGroup. UploadToService picks an upload function by
 * index. Each upload works through its own ClientRun: the hosts with accounts first pass their
 * sign-in function to SignInGate, then the form is posted, and the link comes from that reply or
 * from a page fetched after it. The sign-ins share the window's cookie store, which they empty
 * before posting. Server addresses are read from the settings on every call.
 */
#include "upload/services/service_clients.h"

#include "storage/path_text.h"
#include "storage/setting_numbers.h"
#include "upload/services/client_run.h"
#include "upload/services/first_group.h"
#include "upload/services/service_endpoints.h"

namespace tarmikon {

namespace {

// Texts compared with or sent to the services as their Windows-1251 bytes.
constexpr std::string_view kIPictureSignInError =
    "\xCE\xF8\xE8\xE1\xEA\xE0\x20\xE0\xE2\xF2\xEE\xF0\xE8\xE7\xE0\xF6\xE8\xE8";  // Ошибка
                                                                                 // авторизации
constexpr std::string_view kRadikalSignInButton = "\xC2\xF5\xEE\xE4";  // Вход
// Radikal answers in UTF-8.
constexpr std::string_view kRadikalSignInError = "Неверный логин и/или пароль.";

constexpr std::string_view kRefreshPattern = "Refresh: 0;url=(.*?)\\.html";

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

// Walks the bytes one sequence at a time: the lead byte fixes the length, the continuation bytes
// are checked and folded in, and the finished code point is tested for range. Empty input is
// valid.
bool IsValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        // Where plain char is signed, a byte from 0x80 up would be negative and pass the ASCII
        // test below, hence the cast.
        const auto lead = static_cast<unsigned char>(bytes[i]);
        size_t length = 0;
        uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // 0xC0 and 0xC1 are left out of this range because they could only encode values below
            // 0x80, which take one byte.
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is rejected here, which also keeps bytes[i +
        // k] in bounds. The subtraction cannot wrap, as i is below the size.
        if (bytes.size() - i < length) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: 0xD0 0x9E starts as 0x10 and becomes 0x400 |
            // 0x1E = 0x41E.
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        const uint32_t smallest = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
        // Examples that reach this test with correct continuation bytes: E0 80 80 gives 0, below
        // 0x800; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
        if (codePoint < smallest || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Success is the absence of the error text, so any other reply, even an empty one, counts as
// signed in. The search compares raw Windows-1251 bytes without decoding the reply.
bool SignInIPicture(UploadWindowPort& window, SettingsPort& settings, HttpClient& http) {
    window.CookieManager().Clear();
    const std::string login = settings.ReadSettingString(kIpictureLogin);
    const std::string password = settings.ReadSettingString(kIpicturePassword);
    const std::string reply =
        http.PostForm(ReadServiceEndpoints(settings).iPicture + "/User/Login_Check/",
                      {"login=" + login, "pwd=" + password});
    return !Contains(reply, kIPictureSignInError);
}

// Posts the login, takes "true" anywhere in the reply as success, and builds three cookies from
// values in the same reply. The cookies are added whatever the result; a value that is not found
// leaves its cookie empty.
bool SignInImageShack(UploadWindowPort& window, SettingsPort& settings, HttpClient& http) {
    window.CookieManager().Clear();
    const ServiceEndpoints endpoints = ReadServiceEndpoints(settings);
    const std::string reply = http.PostForm(
        endpoints.imageShackSignIn + "/auth.php",
        {"username=" + settings.ReadSettingString(kImagesHackLogin),
         "password=" + settings.ReadSettingString(kImagesHackPassword), "format=json"});
    const bool signedIn = Contains(reply, "true");

    // A reply holding "id:42,myimages:'m1',username:'bob'" gives "42", "m1" and "bob".
    const std::string id = FirstGroup("id:(.*?),", reply);
    const std::string myImages = FirstGroup("myimages:'(.*?)'", reply);
    const std::string userName = FirstGroup("username:'(.*?)'", reply);
    // The configured domain has no leading dot; with it, ".imageshack.us" covers the sign-in and
    // upload hosts below that domain by the usual cookie convention.
    const std::string cookieDomain = "." + endpoints.imageShackDomain;
    CookieStore& store = window.CookieManager();
    // These must come after the Clear above, which would otherwise drop them.
    store.Add("myid=" + id + "; path=/;", cookieDomain);
    store.Add("myimages=" + myImages + "; path=/;", cookieDomain);
    store.Add("isUSER=" + userName + "; path=/; ", cookieDomain);
    return signedIn;
}

bool SignInRadikal(UploadWindowPort& window, SettingsPort& settings, HttpClient& http) {
    // Set before the post so that it applies to the sign-in request. It is not reset here, so the
    // client keeps this mode after the return.
    http.SetFollowRedirects(true);
    window.CookieManager().Clear();
    const std::string base = ReadServiceEndpoints(settings).radikal;
    MultipartBody body;
    body.AddText("postpass", "yes");
    body.AddText("username", settings.ReadSettingString(kRadikalLogin));
    body.AddText("upassword", settings.ReadSettingString(kRadikalPassword));
    body.AddText("ButtonOK", kRadikalSignInButton);
    body.AddText("rurl", base + "/default.aspx");
    const std::string reply = http.PostMultipart(base + "/REGISTER/PageLogin.aspx", body);
    // A reply that is not UTF-8 throughout decodes to the empty text, which holds no error.
    return !IsValidUtf8(reply) || !Contains(reply, kRadikalSignInError);
}

// The link is not taken from the upload reply, whose text is ignored here, but from the page that
// GetImagePage fetches afterwards with kRefreshPattern. The sign-in gate has to come before the
// post.
std::string UploadIPicture(UploadWindowPort& window, SettingsPort& settings) {
    ClientRun run(window, settings);
    run.SignInGate(kIpictureEnable, SignInIPicture);
    MultipartBody body;
    body.AddText("userfile", PathText(run.PngHandOffPath()));
    body.AddText("uploadtype", "1");
    body.AddText("method", "file");
    body.AddFile("file", run.PngHandOffPath(), "image/png");
    run.PostUpload(ReadServiceEndpoints(settings).iPicture + "/Upload/", body);
    const std::string page = run.GetImagePage(kRefreshPattern);
    return FirstGroup("size=\"85\" value=\"(.*?)\">", page);
}

std::string UploadImageShack(UploadWindowPort& window, SettingsPort& settings) {
    ClientRun run(window, settings);
    run.SignInGate(kImagesHackEnable, SignInImageShack);
    MultipartBody body;
    body.AddText("uploadtype", "on");
    body.AddFile("fileupload", run.PngHandOffPath(), "image/png");
    const std::string reply =
        run.PostUpload(ReadServiceEndpoints(settings).imageShackUpload + "/", body);
    return FirstGroup("\\[IMG\\](.*?)\\[/IMG\\]", reply);
}

std::string UploadRadikal(UploadWindowPort& window, SettingsPort& settings) {
    ClientRun run(window, settings);
    run.SignInGate(kRadikalEnable, SignInRadikal);
    MultipartBody body;
    body.AddText("upload", "yes");
    body.AddText("GEO_POINT_ID", "");
    body.AddFile("attach", run.PngHandOffPath(), "image");
    const std::string reply =
        run.PostUpload(ReadServiceEndpoints(settings).radikal + "/action.aspx", body);
    return FirstGroup("<input type=\"hidden\" id=\"url4res\" value=\"(.*?)\"", reply);
}

// Runs no sign-in gate, so no account settings are read here; the link is in the upload reply
// itself.
std::string UploadHabrEffect(UploadWindowPort& window, SettingsPort& settings) {
    ClientRun run(window, settings);
    MultipartBody body;
    body.AddFile("file", run.PngHandOffPath(), "image/png");
    const std::string reply =
        run.PostUpload(ReadServiceEndpoints(settings).habrEffect + "/upload.php", body);
    return FirstGroup("readonly=\"readonly\" value=\"(.*?)\" />", reply);
}

std::string UploadFastPic(UploadWindowPort& window, SettingsPort& settings) {
    ClientRun run(window, settings);
    MultipartBody body;
    body.AddText("uploading", "1");
    body.AddFile("file[]", run.PngHandOffPath(), "image/png");
    run.PostUpload(ReadServiceEndpoints(settings).fastPic + "/uploadmulti", body);
    const std::string page = run.GetImagePage(kRefreshPattern);
    // The closing "</li>" belongs to the pattern, so the group ends only at a quote that is
    // followed by the end of a list item.
    return FirstGroup("size=\"85\" value=\"(.*?)\"></li>", page);
}

std::string UploadToService(int index, UploadWindowPort& window, SettingsPort& settings,
                            bool* called) {
    using Client = std::string (*)(UploadWindowPort&, SettingsPort&);
    // The position in this table is the service index, so the order must agree with the
    // HostingService values that UploadBaseUrl switches on. Too many entries fail to compile, but
    // a missing one would leave a null pointer at the end.
    static constexpr Client kClients[kHostingServiceCount] = {
        UploadIPicture, UploadImageShack, UploadRadikal, UploadHabrEffect, UploadFastPic};
    const bool known = index >= 0 && index < kHostingServiceCount;
    // Written before the client runs, so the caller sees true even when the upload then throws.
    if (called != nullptr) {
        *called = known;
    }
    return known ? kClients[index](window, settings) : std::string();
}

}  // namespace tarmikon
