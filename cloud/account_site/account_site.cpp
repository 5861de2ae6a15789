/*
 * Serves the registration form and turns each post into one page with a fitting status. A post
 * passes the origin check, the field checks, the test for a store and the sign-up rate before the
 * account is created, and the first failure answers. The rate counter belongs to the site object
 * and the post handler holds a reference to it, so the site must outlive the router's use of its
 * handlers.
 */
#include "cloud/account_site/account_site.h"

#include "cloud/accounts/account_store.h"
#include "cloud/accounts/visitor_rate.h"
#include "cloud/http/client_rate.h"
#include "cloud/http/same_origin.h"
#include "cloud/pages/form_text.h"
#include "cloud/pages/html.h"
#include "cloud/service_config.h"
#include "platform/md5.h"

namespace xl::cloud {
namespace {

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

// The switch has no default, so a compiler can warn when a NameProblem is added without a text;
// the last return serves values outside the enumerators.
std::string NameError(NameProblem problem) {
    switch (problem) {
        case NameProblem::kNone:
            return "";
        case NameProblem::kEmpty:
            return "请填写帐号。";
        // The 21 comes from 64 bytes at 3 bytes for a common Chinese character in UTF-8.
        case NameProblem::kTooLong:
            return "帐号最长 " + std::to_string(kMaxAccountNameBytes) + " 字节（约 21 个汉字）。";
        case NameProblem::kNotUtf8:
            return "帐号含有无法识别的字符，请换一种输入法或浏览器再试。";
        case NameProblem::kInvisible:
            return "帐号不能含控制字符或看不见的格式字符（如零宽字符、文字方向控制符）。";
        case NameProblem::kEdgeBlank:
            return "帐号的开头和结尾不能是空格（中间可以有）。";
    }
    return "";
}

void Page(Response& res, int status, std::string page) {
    res.status = status;
    res.SetHeader("Cache-Control", "no-store");
    ForbidFraming(res);
    res.SetContent(std::move(page), kPageType);
}

}  // namespace

// A name that could not be decoded arrives as nullopt and is reported like malformed UTF-8.
// Password length counts bytes as posted, so 128 allows 64 Chinese characters in CP936.
std::string FieldsError(const std::optional<std::string>& name, std::string_view password,
                        std::string_view password2) {
    const std::string name_error =
        NameError(name ? CheckAccountName(*name) : NameProblem::kNotUtf8);
    if (!name_error.empty()) return name_error;
    if (password.empty()) return "请填写密码。";
    if (password.size() > AccountSite::kMaxPasswordBytes)
        return "密码最长 " + std::to_string(AccountSite::kMaxPasswordBytes) + " 字节。";
    if (password != password2) return "两次输入的密码不一致。";
    return "";
}

// Defined here because the header only declares ClientRate, and unique_ptr needs the complete type
// to destroy it.
AccountSite::AccountSite() = default;
AccountSite::~AccountSite() = default;

void AccountSite::Mount(Router& router, const SiteContext& context) {
    AccountStore* accounts = context.accounts;
    const VisitorLimits& limits = context.config.visitors;
    // With the default limits an address can sign up 5 times at once, then once more every 10
    // minutes. Mount is meant to run once, since a new ClientRate replaces the one earlier
    // handlers refer to.
    signups_ = std::make_unique<ClientRate>(limits.signup_burst, limits.signup_every);
    ClientRate& signups = *signups_;
    router.Get("/register.html",
               [](const Request&, Response& res) { Page(res, 200, FormPage("", "")); });
    router.Post("/register", [accounts, &signups](const Request& req, Response& res) {
        const std::string charset = BodyField(req.body, "_charset_");
        const auto name = ExactFormText(BodyField(req.body, "account"), charset);
        const std::string shown = name.value_or("");
        // This comes before the fields are judged, and the form goes back without the posted name.
        if (!FromOwnPage(req)) return Page(res, 403, FormPage("请在本站的注册页填写并提交。", ""));
        const std::string password = BodyField(req.body, "password");
        std::string error = FieldsError(name, password, BodyField(req.body, "password2"));
        if (!error.empty()) return Page(res, 400, FormPage(error, shown));
        if (!accounts) return Page(res, 503, FormPage("帐号服务暂不可用。", shown));
        // Spent only after the fields pass, so a typing mistake costs no token, while a taken name
        // does. On refusal Retry-After is already set on res and Page adds the body.
        if (!SpendVisitorToken(signups, req, res))
            return Page(res, 429, FormPage("注册太频繁，请过一会儿再试。", shown));
        // The digest the program keeps: Md5Hex twice over the CP936 bytes of the password.
        if (!accounts->Create(*name, Md5Hex(Md5Hex(password))))
            return Page(res, 400, FormPage("这个帐号已被注册。", shown));
        Page(res, 200, DonePage(*name));
    });
}

}  // namespace xl::cloud
