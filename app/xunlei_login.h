// The Xunlei login exchange: a check request whose answer carries a code in a cookie, then a
// form post of the account, a salted digest and that code. The cookies it causes hold for every
// later request and for the browser's pages; the header texts only decide what the user hears.
#pragma once

#include "app/app_state.h"
#include "platform/text.h"

namespace xl {

// What the login button takes from the password box: a text of exactly 32 bytes is a digest
// already (loaded from pz.ini or shared); anything else is a password, hashed twice.
Text PasswordDigestFromBox(const Text& box);

// The pieces of the exchange, as sent.
Text CheckAddress(const Text& login_base, const Text& account);
// Md5Hex of the digest followed by the code with its ASCII letters in capitals.
Text LoginDigest(const Text& password_digest, const Text& code);
Text LoginBody(const Text& account, const Text& login_digest, const Text& code);

enum class LoginResult { kSuccess, kWrongPassword, kUnknownError };

// "blogresult=0" anywhere in the login answer's header text is a success, whatever else it
// holds; otherwise "blogresult=2", "=4" or "=1" anywhere is a wrong password; else an unknown
// error.
LoginResult ReadLoginAnswer(const Text& headers);

// What the login touches besides the settings: the account window's logged-in bar and the
// message box. The caller runs these on the window thread.
class LoginView {
  public:
    virtual ~LoginView() = default;
    virtual void ShowLoggedInBar() = 0;
    virtual void ShowLoginMessage(const Text& caption, const Text& text) = 0;
};

// Both requests with XunleiAccount and XunleiPasswordDigest; on success the bar, pz.ini and
// LoginState, otherwise the message and nothing changed. Blocks for the requests.
LoginResult XunleiLogin(AppState& state, const Text& login_base);
// The outcome's effects on the view and the state, for the window thread.
void ApplyLoginResult(AppState& state, LoginView& view, LoginResult result);

}  // namespace xl
