// The login service read as the program's login reads it: the check cookie's code between
// "check_result=0:" and ";", the salted digest, the form body in its order, the result markers.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "cloud/account_site/account_site.h"
#include "cloud/accounts/account_store.h"
#include "cloud/login/check_codes.h"
#include "cloud/login/login_throttle.h"
#include "cloud/store/sqlite_database.h"
#include "cloud/vod/history_listing.h"
#include "cloud_fixture.h"
#include "curl_from.h"
#include "links/codecs.h"
#include "platform/ansi_literal.h"
#include "platform/md5.h"
#include "platform/percent.h"
#include "platform/text_util.h"
#include "raw_client.h"

namespace xl::cloud::testing {
namespace {

// Names and passwords are written here in UTF-8; the program holds them as CP936.
Text DigestOf(const std::string& password) {
    // The outer MD5 runs over the hex text of the inner one, not its raw bytes, and the inner one
    // over CP936 bytes. Register gives this digest to the store and LogIn builds its proof on it,
    // so both depend on the same steps.
    return Md5Hex(Md5Hex(Ansi(password)));
}

bool HasLowerCase(const Text& text) {
    for (const char c : text)
        if (c >= 'a' && c <= 'z') return true;
    return false;
}

// Keeps a second handle on the account database of the running service, so a test can add accounts
// and plays without a request. The helpers build on one another: CheckAnswer fetches a code, Code
// cuts it out, Body lays out the form and LogIn joins them.
class LoginTest : public CloudTest {
  protected:
    void SetUp() override {
        CloudTest::SetUp();
        store_ = std::make_unique<AccountStore>(
            OpenSqlite(service_->DataDir() + "/accounts.sqlite3", nullptr));
        ASSERT_TRUE(store_->Ok()) << store_->Error();
    }
    void Register(const Text& account, const Text& password) {
        ASSERT_TRUE(store_->Create(account, DigestOf(password))) << account;
    }
    Answer CheckAnswer(const Text& account) {
        return Fetch(Login("/check?u=" + UrlEncode(Ansi(account)) + "&cachetime=1312036157753"));
    }
    Text Code(const Text& account) {
        // Asks the service anew on each call, so a caller that needs the code twice, for the proof
        // and for the form field, must keep the returned value.
        return TextBetween(CheckAnswer(account).headers, "check_result=0:", ";");
    }
    Answer Post(const Text& body) { return PostTo(Login("/sec2login/"), body); }
    static Answer PostTo(const Text& address, const Text& body) {
        Answer answer;
        HttpArgs args;
        args.method = "POST";
        args.body = body;
        args.response_headers = &answer.headers;
        answer.body = HttpRequestBytes(address, args);
        // "HTTP/1.1 " takes nine characters, so the status digits begin at index 9: "HTTP/1.1 200
        // OK" gives 200. The length test keeps substr from throwing when no answer came, and the
        // status then stays as Answer set it.
        if (answer.headers.size() > 12)
            answer.status = std::atoi(answer.headers.substr(9, 3).c_str());
        return answer;
    }
    // The registration form as a browser posts it from the CP936 page.
    Answer RegisterByForm(const Text& account, const Text& password, const Text& password2) {
        return PostTo(Account("/register"),
                      "_charset_=GBK&account=" + UrlEncodeAnsi(Ansi(account)) +
                          "&password=" + UrlEncodeAnsi(Ansi(password)) +
                          "&password2=" + UrlEncodeAnsi(Ansi(password2)));
    }
    static Text Body(const Text& account, const Text& proof, const Text& code) {
        return "u=" + UrlEncode(Ansi(account)) + "&p=" + proof + "&verifycode=" + code +
               "&login_enable=0&login_hour=720";
    }
    // The first result marker the program finds, "" when none.
    static Text Result(const Answer& answer) {
        // The order of this list decides, not the order in the headers: an answer with both
        // blogresult=2 and blogresult=0 counts as 0. The empty result is how tests recognise a
        // refused code.
        for (const char* marker : {"blogresult=0", "blogresult=2", "blogresult=4", "blogresult=1"})
            if (answer.headers.find(marker) != Text::npos) return marker;
        return "";
    }
    // One login as the program makes it, with the digest it holds.
    Answer LogIn(const Text& account, const Text& digest) {
        // One code serves the proof and the form field. For a code aB3x the proof is the MD5 of
        // the digest followed by AB3X, while the field carries aB3x unchanged.
        const Text code = Code(account);
        return Post(Body(account, Md5Hex(digest + ToUpperAscii(code)), code));
    }

    std::unique_ptr<AccountStore> store_;
};

// A wrong password gives marker 2 and an unknown name marker 1; a name in other capitals counts as
// unknown. Alice fails twice here, and more such rows would bring her nearer the wait after
// kFreeFailures.
TEST_F(LoginTest, AnswersEachOutcomeWithItsMarker) {
    Register("alice", "secret");
    Register("测试 用户", "密码");
    // This name must be stored and found as plain text. The row x' OR '1'='1 carries alice's
    // password, so a condition that matched her row could answer blogresult=0 where blogresult=1
    // is wanted.
    Register("a';DROP TABLE accounts;--", "x");
    struct Case {
        Text account, password, marker;
    } cases[] = {
        {"alice", "secret", "blogresult=0"},
        {"测试 用户", "密码", "blogresult=0"},
        {"a';DROP TABLE accounts;--", "x", "blogresult=0"},
        {"alice", "Secret", "blogresult=2"},
        {"alice", "", "blogresult=2"},
        {"bob", "secret", "blogresult=1"},
        {"x' OR '1'='1", "secret", "blogresult=1"},
        {"ALICE", "secret", "blogresult=1"},
    };
    for (const auto& c : cases) {
        const Answer answer = LogIn(c.account, DigestOf(c.password));
        EXPECT_EQ(Result(answer), c.marker) << c.account << " / " << c.password;
        EXPECT_EQ(answer.headers.find("xlsession=") != Text::npos, c.marker == "blogresult=0")
            << c.account;
    }
}

TEST_F(LoginTest, CookiesBelongToTheHostAndTheCodeMayHoldLowerCase) {
    Answer check;
    Text code;
    // Draws codes until one has a lower-case letter, at most 200 times. A code without one equals
    // its own capitals, and the mixed-case proof below would then be right instead of wrong. Carol
    // has no account yet and is still granted codes.
    for (int i = 0; i < 200 && !HasLowerCase(code); ++i) {
        check = CheckAnswer("carol");
        code = TextBetween(check.headers, "check_result=0:", ";");
        ASSERT_EQ(code.size(), 4u);
    }
    ASSERT_TRUE(HasLowerCase(code));
    EXPECT_NE(check.headers.find("Set-Cookie: check_result=0:" + code + "; Path=/"), Text::npos);

    Register("carol", "pw");
    const Text digest = DigestOf("pw");
    // The code goes into the digest in capitals and into the form as it came.
    EXPECT_EQ(Result(Post(Body("carol", Md5Hex(digest + code), code))), "blogresult=2");
    const Answer ok = LogIn("carol", digest);
    EXPECT_EQ(Result(ok), "blogresult=0");
    // No Domain attribute: the cookie is the host's, whatever its port.
    const Text session = TextBetween(ok.headers, "Set-Cookie: xlsession=", "\r\n");
    // The session id takes the first 32 characters and the attributes follow. Without this
    // assertion a value shorter than that would make substr(32) throw.
    ASSERT_GT(session.size(), 32u) << session;
    EXPECT_EQ(session.substr(32), "; Max-Age=2592000; HttpOnly; SameSite=Lax; Path=/");
    EXPECT_NE(ok.headers.find("Set-Cookie: blogresult=0; Path=/\r\n"), Text::npos);
}

TEST_F(LoginTest, CodeIsUsableOnceAndOnlyForItsAccount) {
    Register("dave", "pw");
    Register("erin", "pw");
    const Text digest = DigestOf("pw");
    const Text code = Code("dave");
    // The body is kept whole so that it can be sent twice unchanged. The first post spends the
    // code; the second gets no marker, which sets a used code apart from a wrong password.
    const Text body = Body("dave", Md5Hex(digest + ToUpperAscii(code)), code);
    EXPECT_EQ(Result(Post(body)), "blogresult=0");
    EXPECT_EQ(Result(Post(body)), "");  // replayed

    const Text erins = Code("erin");
    // The proof fits dave's password and the posted code, so the one thing left to refuse is that
    // the code was granted to erin.
    EXPECT_EQ(Result(Post(Body("dave", Md5Hex(digest + ToUpperAscii(erins)), erins))), "");
    EXPECT_EQ(Result(Post(Body("dave", Md5Hex(digest), ""))), "");  // no code granted
}

// A login as the program makes it, by curl from another loopback address.
Text LogInFrom(const Text& from, const Text& login_base, const Text& account, const Text& digest) {
    // The account goes into the address and the body unencoded, so this helper suits plain ASCII
    // names. The code is found only if curl's output includes the headers.
    const Text check = CurlFrom(from, "'" + login_base + "/check?u=" + account + "&cachetime=1'");
    const Text code = TextBetween(check, "check_result=0:", ";");
    const Text body = "u=" + account + "&p=" + Md5Hex(digest + ToUpperAscii(code)) +
                      "&verifycode=" + code + "&login_enable=0&login_hour=720";
    return CurlFrom(from, "--data-raw '" + body + "' '" + login_base + "/sec2login/'");
}

TEST_F(LoginTest, RepeatedFailuresMakeOnlyThatClientWait) {
    Register("frank", "right");
    Register("grace", "right");
    for (int i = 0; i < LoginThrottle::kFreeFailures; ++i)
        EXPECT_EQ(Result(LogIn("frank", DigestOf("wrong"))), "blogresult=2") << i;
    // The client that failed waits, whatever it sends now.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Result(LogIn("frank", DigestOf(i % 2 ? "right" : "wrong"))), "blogresult=4");
    // The owner, from another address, is not locked out; nor are other accounts.
    const Text owner = LogInFrom("127.0.0.2", service_->LoginBase(), "frank", DigestOf("right"));
    EXPECT_NE(owner.find("blogresult=0"), Text::npos) << owner;
    EXPECT_NE(owner.find("xlsession="), Text::npos);
    // Grace logs in from the address that failed for frank, and frank has just logged in from
    // another one: the wait belongs to address and account together.
    EXPECT_EQ(Result(LogIn("grace", DigestOf("right"))), "blogresult=0");
}

TEST_F(LoginTest, ChecksForAnAccountTakeNoCodeOfItsOwnerAway) {
    Register("kate", "pw");
    const Text digest = DigestOf("pw");
    const Text first = Code("kate");
    // Two codes for one account stay valid side by side. They are used below in reverse order,
    // which shows that neither the newer code nor its use cancels the older one.
    const Text second = Code("kate");  // a second window of the owner
    // A stranger asks for codes for her name, more often than the store holds codes in all.
    const Text flood = CurlFrom("127.0.0.2", "'" + Login("/check?u=kate&n=[1-10001]") + "'");
    // curl expands [1-10001] into 10001 requests. More than 200000 bytes, 20 for each of 10000
    // answers, shows that the flood was really answered; otherwise the two logins below would
    // prove nothing.
    EXPECT_GT(flood.size(), 10000u * 20);
    EXPECT_EQ(Result(Post(Body("kate", Md5Hex(digest + ToUpperAscii(second)), second))),
              "blogresult=0");
    EXPECT_EQ(Result(Post(Body("kate", Md5Hex(digest + ToUpperAscii(first)), first))),
              "blogresult=0");
}

TEST_F(LoginTest, RefusesUnusableAccountNamesAtTheCheck) {
    const Text too_long(AccountStore::kMaxNameBytes + 1, 'a');
    // The escapes go into the address as they stand, because CheckAnswer would first convert the
    // name to CP936 and malformed bytes would not arrive as written. The last two put a blank at
    // either end, one of them full-width.
    for (const Text& encoded :
         {Text(""), too_long, Text("%FF%FE"), Text("%C0%AF"), Text("a%0Ab"), Text("a%E2%80%8Bb"),
          Text("%E2%80%AEab"), Text("%C2%85a"), Text("%20a"), Text("a%E3%80%80")}) {
        const Answer answer = Fetch(Login("/check?u=" + encoded + "&cachetime=1312036157753"));
        EXPECT_EQ(answer.status, 400) << encoded;
        EXPECT_EQ(answer.headers.find("check_result=0:"), Text::npos) << encoded;
    }
    EXPECT_EQ(CheckAnswer(Text(AccountStore::kMaxNameBytes, 'a')).status, 200);
    EXPECT_EQ(CheckAnswer("a b　c").status, 200);  // blanks inside a name are fine
    EXPECT_FALSE(store_->Create(too_long, DigestOf("x")));
    EXPECT_FALSE(store_->Create("bad\xc0\xaf", DigestOf("x")));
}

TEST_F(LoginTest, RegistersFromTheAccountSitesFormAndThenLogsIn) {
    const Answer page = Fetch(Account("/register.html?referfrom=I_03"));
    EXPECT_EQ(page.status, 200);
    for (const char* field :
         {"action=\"/register\"", "name=\"account\"", "name=\"password\"", "name=\"password2\""})
        EXPECT_NE(page.body.find(field), Text::npos) << field;

    // The site must turn the posted CP936 password into the same digest as DigestOf, or the login
    // below would answer blogresult=2.
    const Answer done = RegisterByForm("张 三", "密码1", "密码1");
    EXPECT_EQ(done.status, 200);
    EXPECT_NE(done.body.find(Ansi("注册成功")), Text::npos);
    EXPECT_EQ(Result(LogIn("张 三", DigestOf("密码1"))), "blogresult=0");
    EXPECT_EQ(Result(LogIn("张 三", DigestOf("密码2"))), "blogresult=2");
}

TEST_F(LoginTest, RegistrationErrorsAreShownOnThePage) {
    ASSERT_EQ(RegisterByForm("taken", "pw", "pw").status, 200);
    const Text long_name(AccountStore::kMaxNameBytes + 1, 'n');
    const Text long_password(AccountSite::kMaxPasswordBytes + 1, 'p');
    struct Case {
        Text account, password, password2, error;
    } cases[] = {
        {"", "pw", "pw", "请填写帐号"},
        {long_name, "pw", "pw", "帐号最长"},
        {"a\tb", "pw", "pw", "控制字符"},
        {" lead", "pw", "pw", "开头和结尾"},
        {"trail　", "pw", "pw", "开头和结尾"},
        {"x", "", "", "请填写密码"},
        {"x", long_password, long_password, "密码最长"},
        {"x", "pw", "pW", "不一致"},
        {"taken", "pw", "pw", "已被注册"},
        {"<b>'--", "pw", "pw2", "不一致"},
    };
    for (const auto& c : cases) {
        const Answer answer = RegisterByForm(c.account, c.password, c.password2);
        EXPECT_EQ(answer.status, 400) << c.error;
        EXPECT_NE(answer.body.find(Ansi(c.error)), Text::npos) << c.error;
        // One row pairs the name <b>'-- with mismatched passwords, so an error page is built for
        // that name, and its raw markup must not appear there.
        EXPECT_EQ(answer.body.find("<b>'"), Text::npos);
        EXPECT_FALSE(store_->Exists(c.account) && c.account != "taken") << c.account;
    }
    EXPECT_EQ(Result(LogIn("taken", DigestOf("pw"))), "blogresult=0");
}

// Names whose bytes would read as another name, or that hide what they hold, are refused with
// a reason; a blank inside a name is fine in either character set.
TEST_F(LoginTest, RegistrationRefusesNamesThatHideWhatTheyHold) {
    // The rows bring their own character set and raw bytes, because RegisterByForm sends GBK and
    // converts its arguments first.
    struct Case {
        Text charset, encoded, error;
    } cases[] = {
        {"UTF-8", "a%FFb", "无法识别"},         // would read as "a\uFFFDb"
        {"UTF-8", "a%C0%AFb", "无法识别"},      // an overlong "/"
        {"GBK", "a%81", "无法识别"},            // a lead byte without its trail
        {"UTF-8", "a%E2%80%8Bb", "格式字符"},   // zero-width space
        {"UTF-8", "%E2%80%AEabc", "格式字符"},  // right-to-left override
        {"UTF-8", "a%EF%BB%BFb", "格式字符"},   // byte order mark
        {"UTF-8", "a%C2%85b", "控制字符"},      // next line, a C1 control
        {"UTF-8", "%C2%A0a", "开头和结尾"},     // no-break space
    };
    for (const auto& c : cases) {
        const Answer answer =
            PostTo(Account("/register"), "_charset_=" + c.charset + "&account=" + c.encoded +
                                             "&password=pw&password2=pw");
        EXPECT_EQ(answer.status, 400) << c.encoded;
        EXPECT_NE(answer.body.find(Ansi(c.error)), Text::npos) << c.encoded;
    }
    for (const Text& name : {Text("中 间"), Text("a　b")}) {
        EXPECT_EQ(RegisterByForm(name, "pw", "pw").status, 200) << name;
        EXPECT_EQ(Result(LogIn(name, DigestOf("pw"))), "blogresult=0") << name;
    }
    EXPECT_EQ(PostTo(Account("/register"), "_charset_=UTF-8&account=x%20y&password=pw&password2=pw")
                  .status,
              200);
}

// The history listing as the program reads it: braces become line breaks, then each record is
// matched with its exact spacing; names and sources are percent-encoded UTF-8.
struct Listed {
    std::vector<std::string> names, sources;
};
Listed ReadHistory(Text body) {
    // The dot in this regex syntax does not match a line break, so the breaks put in place of the
    // braces keep a match from running out of one record into the next.
    for (auto& c : body)
        if (c == '{' || c == '}') c = '\n';
    // Groups 5 and 6 are the file name and the source. The last group is lazy with nothing after
    // it, so it matches empty text: the file_size label is required, but its value is not
    // captured.
    static const std::regex record(
        R"re("gcid":(.*?), "url_hash": "(.*?)", "from": "(.*?)", "cid":(.*?), "file_name": "(.*?)", "src_url": "(.*?)", "file_size": (.*?))re");
    Listed listed;
    for (std::sregex_iterator it(body.begin(), body.end(), record), end; it != end; ++it) {
        listed.names.push_back(PercentDecode((*it)[5].str(), false));
        listed.sources.push_back(PercentDecode((*it)[6].str(), false));
    }
    return listed;
}

TEST_F(LoginTest, PlaysOfALoggedInBrowserAreListedForItsAccountOnly) {
    const Text history = Vod("/req_history_play_list/req_num/100/req_offset/0");
    const Text movie = "magnet:?xt=urn:btih:" + Item(kMovie).info_hash;
    const Text direct = "http://127.0.0.1:1/a%2Cb.mp4";
    Fetch(PlayAddress(movie));  // before any login here: not recorded
    EXPECT_EQ(Fetch(history).body.find("//"), Text::npos);

    Register("hana", "pw");
    Register("ivan", "pw");
    const Answer login = LogIn("hana", DigestOf("pw"));
    ASSERT_EQ(Result(login), "blogresult=0");
    for (const Text& link : {movie, direct, Text("ed2k://|file|y|1|H|/"), movie})
        Fetch(PlayAddress(link));
    {  // a HEAD of the play page plays nothing
        // The request is written out by hand, session cookie included. Without the cookie, the
        // absence of head.mp4 from the list would show only that nobody was logged in.
        RawClient client(service_->WebPort());
        client.Send("HEAD /play.html?url=" + Base64Encode("http://127.0.0.1:1/head.mp4") +
                    " HTTP/1.1\r\nHost: x\r\nCookie: xlsession=" +
                    TextBetween(login.headers, "xlsession=", ";") +
                    "\r\nConnection: close\r\n\r\n");
        EXPECT_NE(client.ReadToClose().find("200 OK"), std::string::npos);
    }
    const Listed listed = ReadHistory(Fetch(history).body);
    // Four plays give two entries: the movie played twice is listed once and the ed2k link not at
    // all. The movie comes first, so offset 1 in the next request skips it and leaves a,b.mp4.
    EXPECT_EQ(listed.names, (std::vector<std::string>{kMovie, "a,b.mp4"}));
    EXPECT_EQ(listed.sources, (std::vector<std::string>{"bt://" + Item(kMovie).info_hash,
                                                        "http://127.0.0.1:1/a,b.mp4"}));
    EXPECT_EQ(ReadHistory(Fetch(Vod("/req_history_play_list/req_num/1/req_offset/1")).body).names,
              std::vector<std::string>{"a,b.mp4"});

    // The sources differ by number because a repeated source is listed once. With the two plays
    // above there are 152 entries, so kMaxHistoryPage must stay below that for this check to reach
    // the cap.
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(store_->RecordPlay("hana", {"p", "bt://" + std::to_string(i), 1}));
    EXPECT_EQ(ReadHistory(Fetch(Vod("/req_history_play_list/req_num/1000/req_offset/0")).body)
                  .names.size(),
              kMaxHistoryPage);

    ASSERT_EQ(Result(LogIn("ivan", DigestOf("pw"))), "blogresult=0");
    EXPECT_EQ(Fetch(history).body.find("//"), Text::npos) << "nothing of hana's";
}

TEST_F(LoginTest, ForgedSessionCookiesListNothing) {
    // A play is stored so that a forged cookie which matched something would have an entry to
    // show. Judy needs no account for it.
    ASSERT_TRUE(store_->RecordPlay("judy", {"j", "bt://J", 1}));
    for (const Text& cookie :
         {Text("xlsession=00000000000000000000000000000000"), Text("xlsession=' OR 1=1 --"),
          Text("xlsession=") + Text(4000, 'a')}) {
        RawClient client(service_->VodPort());
        client.Send(
            "GET /req_history_play_list/req_num/100/req_offset/0 HTTP/1.1\r\nHost: x\r\n"
            "Cookie: " +
            cookie + "\r\nConnection: close\r\n\r\n");
        const std::string& answer = client.ReadToClose();
        EXPECT_NE(answer.find("200 OK"), std::string::npos);
        EXPECT_EQ(answer.find("//"), std::string::npos) << cookie;
    }
}

}  // namespace
}  // namespace xl::cloud::testing
