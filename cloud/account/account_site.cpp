/*
 * Serves the registration form and creates the account posted from it. The post handler decodes
 * the name by the charset the browser reported, leaves the password bytes as they came and hands
 * them to Register. An empty answer from Register leads to the done page, any other text back to
 * the form. The handler captures the store's pointer at Mount, so the store has to outlive the
 * router.
 */
#include "cloud/account/account_site.h"

#include "cloud/accounts/account_store.h"
#include "cloud/pages/html.h"
#include "cloud/search/form_text.h"
#include "platform/md5.h"

namespace xl::cloud {
namespace {

// The name is put back so that it need not be typed again; the passwords are not. Both texts are
// escaped because they can hold what the visitor typed.
std::string FormPage(const std::string& error, const std::string& name) {
    std::string body = "<h1>注册星澜帐号</h1>\n";
    if (!error.empty()) body += "<p class=\"error\" id=\"error\">" + HtmlEscape(error) + "</p>\n";
    // "_charset_" tells which code page the browser sent the fields in.
    body +=
        "<form method=\"post\" action=\"/register\">\n"
        "<input type=\"hidden\" name=\"_charset_\">\n"
        "<p>帐号：<input name=\"account\" value=\"" +
        HtmlEscape(name) +
        "\"></p>\n<p>密码：<input type=\"password\" name=\"password\"></p>\n"
        "<p>确认密码：<input type=\"password\" name=\"password2\"></p>\n"
        "<p><button type=\"submit\">注册</button></p>\n</form>\n";
    return RenderPage("注册星澜帐号", body);
}

std::string DonePage(const std::string& name) {
    return RenderPage("注册成功", "<h1>注册成功</h1>\n<p id=\"done\">帐号 " + HtmlEscape(name) +
                                      " 已注册，可以在星澜云点播的帐号窗口登录。</p>\n");
}

}  // namespace

// The first problem found is the one reported, and the store is touched only once all fields pass.
// Two empty passwords count as missing, not as matching.
std::string Register(AccountStore& accounts, const std::string& name, std::string_view password,
                     std::string_view password2) {
    if (name.empty()) return "请填写帐号。";
    if (!AccountStore::ValidName(name))
        return "帐号最长 " + std::to_string(AccountStore::kMaxNameBytes) +
               " 字节，且不能含控制字符。";
    if (password.empty()) return "请填写密码。";
    if (password.size() > AccountSite::kMaxPasswordBytes)
        return "密码最长 " + std::to_string(AccountSite::kMaxPasswordBytes) + " 字节。";
    if (password != password2) return "两次输入的密码不一致。";
    // The digest the program keeps: Md5Hex twice over the CP936 bytes of the password.
    if (!accounts.Create(name, Md5Hex(Md5Hex(password)))) return "这个帐号已被注册。";
    // Create refuses invalid names as well as taken ones; the ValidName check above has already
    // ruled out the first.
    return "";
}

void AccountSite::Mount(Router& router, const SiteContext& context) {
    AccountStore* accounts = context.accounts;
    router.Get("/register.html", [](const Request&, Response& res) {
        res.SetHeader("Cache-Control", "no-store");
        res.SetContent(FormPage("", ""), kPageType);
    });
    router.Post("/register", [accounts](const Request& req, Response& res) {
        const std::string charset = BodyField(req.body, "_charset_");
        const std::string name = FormText(BodyField(req.body, "account"), charset);
        // The null test comes before the dereference, so without a store no field is looked at.
        const std::string error = accounts
                                      ? Register(*accounts, name, BodyField(req.body, "password"),
                                                 BodyField(req.body, "password2"))
                                      : "帐号服务暂不可用。";
        res.SetHeader("Cache-Control", "no-store");
        if (!error.empty()) res.status = 400;
        res.SetContent(error.empty() ? DonePage(name) : FormPage(error, name), kPageType);
    });
}

}  // namespace xl::cloud
