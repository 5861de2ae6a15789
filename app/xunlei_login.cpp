/*
 * Logs an account in with two HTTP requests and reads the outcome from response headers alone.
 * XunleiLogin sends the check request, takes the code out of its headers, mixes it into the digest
 * and posts the form. ApplyLoginResult is separate, so the blocking part needs no view.
 */
#include "app/xunlei_login.h"

#include "links/codecs.h"
#include "net/http_request.h"
#include "platform/ansi_literal.h"
#include "platform/md5.h"
#include "platform/text_util.h"

namespace xl {
namespace {

// Login answers are a header block and a small page; more is no login answer.
constexpr std::size_t kLoginAnswerBound = std::size_t{1} << 20;

// Works on a copy of base_args, since response_headers must point at the local text for the length
// of the call. The body is read, up to the bound, and dropped.
Text RequestHeaders(const Text& address, const HttpArgs& base_args) {
    Text headers;
    HttpArgs args = base_args;
    args.response_headers = &headers;
    args.max_body = kLoginAnswerBound;
    [[maybe_unused]] const Bytes body = HttpRequestBytes(address, args);
    return headers;
}

}  // namespace

Text PasswordDigestFromBox(const Text& box) {
    // A digest made here is itself 32 characters long, so passing it in again returns it unchanged
    // instead of hashing it further.
    return box.size() == 32 ? box : Md5Hex(Md5Hex(box));
}

Text CheckAddress(const Text& login_base, const Text& account) {
    return login_base + "/check?u=" + UrlEncode(account) + "&cachetime=1312036157753";
}

Text LoginDigest(const Text& password_digest, const Text& code) {
    return Md5Hex(password_digest + ToUpperAscii(code));
}

// The code goes out as received, while LoginDigest hashes it in capitals: for "!abC" the digest
// covers "!ABC" and the form carries "!abC".
Text LoginBody(const Text& account, const Text& login_digest, const Text& code) {
    return "u=" + UrlEncode(account) + "&p=" + login_digest + "&verifycode=" + code +
           "&login_enable=0&login_hour=720";
}

LoginResult ReadLoginAnswer(const Text& headers) {
    if (headers.find("blogresult=0") != Text::npos) return LoginResult::kSuccess;
    for (const char* marker : {"blogresult=2", "blogresult=4", "blogresult=1"})
        if (headers.find(marker) != Text::npos) return LoginResult::kWrongPassword;
    return LoginResult::kUnknownError;
}

LoginResult XunleiLogin(AppState& state, const Text& login_base) {
    const Text account = state.XunleiAccount.Get();
    const Text check = RequestHeaders(CheckAddress(login_base, account), {});
    // The post depends on this code, so the check has to come first. Headers holding
    // "check_result=0:!ABC;" give "!ABC".
    const Text code = TextBetween(check, "check_result=0:", ";");
    HttpArgs post;
    post.method = "POST";
    post.body = LoginBody(account, LoginDigest(state.XunleiPasswordDigest.Get(), code), code);
    return ReadLoginAnswer(RequestHeaders(login_base + "/sec2login/", post));
}

void ApplyLoginResult(AppState& state, LoginView& view, LoginResult result) {
    switch (result) {
        case LoginResult::kSuccess:
            view.ShowLoggedInBar();
            // The account and digest come from the state, the same values XunleiLogin sent. They
            // are stored before LoginState changes, so code that sees the logged-in state finds
            // them already written.
            state.settings.SetAccount(state.XunleiAccount.Get());
            state.settings.SetPasswordDigest(state.XunleiPasswordDigest.Get());
            state.LoginState.Set(LoginState::kLoggedIn);
            return;
        case LoginResult::kWrongPassword:
            view.ShowLoginMessage(Ansi("密码错误"), Ansi("密码错误！请核对后重新登录！"));
            return;
        case LoginResult::kUnknownError:
            view.ShowLoginMessage(Ansi("登录失败"), Ansi("登录失败！未知错误！"));
            return;
    }
}

}  // namespace xl
