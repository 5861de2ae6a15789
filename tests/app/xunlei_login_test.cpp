// The login exchange: its pieces as tables, and both requests against a raw loopback server
// that answers what a test asks, markers the real service never combines included.
#include "app/xunlei_login.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/ansi_literal.h"
#include "platform/md5.h"
#include "testkit/raw_http_server.h"
#include "testkit/temp_dir.h"

namespace xl {
namespace {

TEST(XunleiLoginPieces, DigestAddressAndBody) {
    // Exactly 32 characters are taken for a finished digest and passed through. Lengths 0, 31 and
    // 33 show that any other length is hashed twice, as is a short Chinese password.
    const Text digest32(32, 'a');
    EXPECT_EQ(PasswordDigestFromBox(digest32), digest32);
    for (const Text& box : {Text(), Text(31, 'a'), Text(33, 'a'), Ansi("密码")})
        EXPECT_EQ(PasswordDigestFromBox(box), Md5Hex(Md5Hex(box))) << box.size();
    // Chinese accounts travel UTF-8 percent-encoded; a blank stays for the engine to escape.
    EXPECT_EQ(CheckAddress("http://l", Ansi("星 a")),
              "http://l/check?u=%E6%98%9F a&cachetime=1312036157753");
    // The code is upper-cased in the digest only, and only its ASCII letters.
    EXPECT_EQ(LoginDigest("d", "ab1z"), Md5Hex("dAB1Z"));
    // The code goes into the body as received, "ab1z", although the digest is made with "AB1Z".
    // The service therefore gets both forms in one login.
    EXPECT_EQ(LoginBody(Ansi("星"), "P", "ab1z"),
              "u=%E6%98%9F&p=P&verifycode=ab1z&login_enable=0&login_hour=720");
}

TEST(XunleiLoginPieces, TheFirstMarkerDecides) {
    struct Case {
        Text headers;
        LoginResult result;
    };
    // First means first in the reader's own order of checks, not in the headers: with result 2
    // ahead of result 0 the answer is still a success. The match is case-sensitive, and a value
    // outside the known ones, such as 3, or no marker at all gives the unknown error.
    const std::vector<Case> cases = {
        {"Set-Cookie: blogresult=0\r\n", LoginResult::kSuccess},
        {"Set-Cookie: blogresult=2\r\nSet-Cookie: blogresult=0\r\n", LoginResult::kSuccess},
        {"Set-Cookie: blogresult=2\r\n", LoginResult::kWrongPassword},
        {"Set-Cookie: blogresult=4\r\n", LoginResult::kWrongPassword},
        {"Set-Cookie: blogresult=1\r\n", LoginResult::kWrongPassword},
        {"Set-Cookie: BLOGRESULT=0\r\n", LoginResult::kUnknownError},
        {"Set-Cookie: blogresult=3\r\n", LoginResult::kUnknownError},
        {"", LoginResult::kUnknownError},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadLoginAnswer(c.headers), c.result) << c.headers;
}

class FakeLoginView : public LoginView {
  public:
    void ShowLoggedInBar() override { ++bars; }
    void ShowLoginMessage(const Text& caption, const Text& text) override {
        messages.push_back(caption + "|" + text);
    }
    int bars = 0;
    std::vector<Text> messages;
};

class XunleiLoginTest : public ::testing::Test {
  protected:
    XunleiLoginTest()
        : server_([this](const std::string& request) -> std::optional<std::string> {
              // The handler runs on the server's side while a test may be changing the answers,
              // hence the lock. Whatever is not a check request gets the login answer.
              std::lock_guard lock(mutex_);
              if (request.starts_with("GET /check?")) return check_answer_;
              return login_answer_;
          }) {}
    // Does a whole login as the window would: sets the service's answer, sends both requests, then
    // applies the result to the state and the view. The lock is released before the requests go
    // out, because the handler needs it to answer them.
    LoginResult Login(const char* login_cookie) {
        {
            std::lock_guard lock(mutex_);
            login_answer_ = testkit::RawHttpServer::Answer(
                "", "200 OK", std::string("Set-Cookie: ") + login_cookie + "; path=/\r\n");
        }
        const LoginResult result = XunleiLogin(state_, server_.base());
        ApplyLoginResult(state_, view_, result);
        return result;
    }
    // The default "-" tells a key that was never written from one stored as empty text.
    Text Setting(const char* key) const { return state_.settings.ReadSetting(Ansi(key), "-"); }

    testkit::TempDir dir_;
    AppState state_{dir_.str()};
    FakeLoginView view_;
    std::mutex mutex_;
    std::string check_answer_ =
        testkit::RawHttpServer::Answer("", "200 OK", "Set-Cookie: check_result=0:ab1z; path=/\r\n");
    std::string login_answer_;
    // Declared last, so it is built after the mutex and the answers its handler uses and destroyed
    // before them. Moving it up would let a request reach members that don't exist.
    testkit::RawHttpServer server_;
};

TEST_F(XunleiLoginTest, BothRequestsAsSentAndSuccessRecorded) {
    state_.XunleiAccount.Set(Ansi("星 澜"));
    // A stored digest of 32 characters, so the proof below is built from it directly.
    state_.XunleiPasswordDigest.Set(Text(32, 'f'));
    EXPECT_EQ(Login("blogresult=0"), LoginResult::kSuccess);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].starts_with(
        "GET /check?u=%E6%98%9F%20%E6%BE%9C&cachetime=1312036157753 HTTP/1.1\r\n"))
        << requests[0];
    EXPECT_TRUE(requests[1].starts_with("POST /sec2login/ HTTP/1.1\r\n"));
    // The check cookie went back with the post.
    EXPECT_NE(requests[1].find("check_result=0:ab1z"), std::string::npos);
    // The blank in the account stays a plain blank in the body, while the address above carries it
    // as %20. The proof is the MD5 of the 32 characters followed by the upper-cased code.
    const std::string body = "u=%E6%98%9F %E6%BE%9C&p=" + Md5Hex(Text(32, 'f') + "AB1Z") +
                             "&verifycode=ab1z&login_enable=0&login_hour=720";
    EXPECT_TRUE(requests[1].ends_with("\r\n\r\n" + body)) << requests[1];
    EXPECT_EQ(view_.bars, 1);
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(Setting("帐号"), Ansi("星 澜"));
    EXPECT_EQ(Setting("密码"), Text(32, 'f'));
    EXPECT_EQ(state_.LoginState.Get(), LoginState::kLoggedIn);
}

TEST_F(XunleiLoginTest, FailuresSayWhyAndChangeNothing) {
    // Set up front so that the last check can show that a failed login doesn't log out an earlier
    // session.
    state_.LoginState.Set(LoginState::kLoggedIn);  // from an earlier login
    struct Case {
        const char* cookie;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"blogresult=2", "密码错误|密码错误！请核对后重新登录！"},
        {"blogresult=4", "密码错误|密码错误！请核对后重新登录！"},
        {"blogresult=1", "密码错误|密码错误！请核对后重新登录！"},
        {"other=1", "登录失败|登录失败！未知错误！"},
    };
    for (const auto& c : cases) {
        // All cases share one view, so the messages of the case before must go or the comparison
        // with a single message would fail.
        view_.messages.clear();
        Login(c.cookie);
        EXPECT_EQ(view_.messages, std::vector<Text>{Ansi(c.message)}) << c.cookie;
    }
    EXPECT_EQ(view_.bars, 0);
    // The settings file is created by the first write, so its absence shows that no account or
    // digest was stored.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "pz.ini"));
    EXPECT_EQ(state_.LoginState.Get(), LoginState::kLoggedIn);
}

TEST_F(XunleiLoginTest, AMissingCheckCookieStillPostsAndADeadServiceIsUnknown) {
    {
        std::lock_guard lock(mutex_);
        check_answer_ = testkit::RawHttpServer::Answer("no cookie");
    }
    EXPECT_EQ(Login("blogresult=2"), LoginResult::kWrongPassword);
    ASSERT_EQ(server_.requests().size(), 2u);
    // Without a check cookie the code is empty, yet the post is still sent and its answer still
    // decides the result.
    EXPECT_NE(server_.requests()[1].find("&verifycode=&login_enable=0"), std::string::npos);
    // Calls the exchange directly, as there is no server answer to prepare: a refused connection
    // leaves no headers and so no marker.
    EXPECT_EQ(XunleiLogin(state_, "http://127.0.0.1:" + std::to_string(testkit::UnusedPort())),
              LoginResult::kUnknownError);
}

}  // namespace
}  // namespace xl
