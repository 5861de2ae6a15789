// The sites' forms as a stranger would use them: posts made by other sites' pages, the form
// pages shown in another site's frame, floods of sign-ups and posts from one address, and the
// data folder read by other users of the machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "cloud/accounts/account_store.h"
#include "cloud/store/sqlite_database.h"
#include "cloud_fixture.h"
#include "curl_from.h"
#include "platform/ansi_literal.h"
#include "platform/text_util.h"

namespace xl::cloud::testing {
namespace {

Answer PostTo(const Text& address, const Text& body, const Text& extra_headers = "") {
    Answer answer;
    HttpArgs args;
    args.method = "POST";
    args.body = body;
    args.extra_headers = extra_headers;
    args.response_headers = &answer.headers;
    answer.body = HttpRequestBytes(address, args);
    if (answer.headers.size() > 12) answer.status = std::atoi(answer.headers.substr(9, 3).c_str());
    return answer;
}

// One of the forms that change what the service keeps, with a fresh body for each post.
struct Form {
    const char* what;
    Text base;                 // the site's own origin
    Text path;                 // where the form posts
    Text (*body)(int serial);  // a valid post
    int accepted;              // the status of an accepted post, after the redirect it may answer
    int raw_accepted;          // the same before that redirect
};

Text SignUp(int serial) {
    return "_charset_=UTF-8&account=user" + std::to_string(serial) + "&password=pw&password2=pw";
}
Text BoardPost(int serial) {
    return "_charset_=UTF-8&name=n&text=film" + std::to_string(serial);
}
// No code was asked for, so an accepted login post answers "3".
Text LoginPost(int) {
    return "u=nobody&p=00000000000000000000000000000000&verifycode=abcd";
}

class FormGuardTest : public CloudTest {
  protected:
    bool AccountExists(const Text& name) const {
        return AccountStore(OpenSqlite(service_->DataDir() + "/accounts.sqlite3", nullptr))
            .Exists(name);
    }
    std::vector<Form> Forms() const {
        return {{"sign-up", service_->AccountBase(), "/register", SignUp, 200, 200},
                {"board post", service_->WebBase(), "/search/rjbook.asp", BoardPost, 200, 303},
                {"login", service_->LoginBase(), "/sec2login/", LoginPost, 200, 200}};
    }
};

TEST_F(FormGuardTest, PostsMadeByOtherSitesPagesAreRefused) {
    struct Case {
        const char* headers;  // "{own}" stands for the site's own origin
        bool accepted;
    } cases[] = {
        {"", true},  // no browser: the program's own login, curl
        {"Origin: {own}\r\n", true},
        {"Referer: {own}/register.html?referfrom=I_03\r\n", true},
        {"Origin: HTTP://{host}:80\r\n", false},
        {"Origin: http://evil.example\r\n", false},
        {"Origin: http://evil.example\r\nReferer: {own}/\r\n", false},
        {"Origin: null\r\n", false},
        {"Referer: http://evil.example/{own}\r\n", false},
        {"Referer: {own}@evil.example/\r\n", false},
        {"Origin: http://127.0.0.1:1\r\n", false},  // another port is another site
    };
    int serial = 0;
    for (const Form& form : Forms()) {
        for (const Case& c : cases) {
            const Text host = form.base.substr(7, form.base.rfind(':') - 7);
            const Text headers =
                ReplaceAll(ReplaceAll(c.headers, "{own}", form.base), "{host}", host);
            const Answer answer = PostTo(form.base + form.path, form.body(++serial), headers);
            EXPECT_EQ(answer.status, c.accepted ? form.accepted : 403)
                << form.what << " " << headers;
        }
    }
    EXPECT_TRUE(AccountExists("user1"));
    EXPECT_FALSE(AccountExists("user5"));
    const Text board = Fetch(Web("/search/rjbook.asp")).body;
    EXPECT_NE(board.find("film12<"), Text::npos);
    EXPECT_EQ(board.find("film15<"), Text::npos);
}

TEST_F(FormGuardTest, FormPagesRefuseToBeFramed) {
    const Answer pages[] = {
        Fetch(Account("/register.html?referfrom=I_03")),
        PostTo(Account("/register"), "account=&password=&password2="),
        Fetch(Web("/search/rjbook.asp")),
        PostTo(Web("/search/rjbook.asp"), "text="),
    };
    for (const Answer& page : pages) {
        EXPECT_TRUE(page.HasHeader("X-Frame-Options: DENY")) << page.headers;
        EXPECT_TRUE(page.HasHeader("Content-Security-Policy: frame-ancestors 'none'"));
    }
}

TEST_F(FormGuardTest, SignUpsAndPostsAreLimitedPerAddress) {
    const VisitorLimits limits;
    const int bursts[] = {limits.signup_burst, limits.post_burst};
    int serial = 0;
    for (int i = 0; i < 2; ++i) {
        const Form form = Forms()[i];
        for (int n = 0; n < bursts[i]; ++n)
            ASSERT_EQ(PostTo(form.base + form.path, form.body(++serial)).status, form.accepted)
                << form.what << " " << n;
        const Answer refused = PostTo(form.base + form.path, form.body(++serial));
        EXPECT_EQ(refused.status, 429) << form.what;
        EXPECT_NE(refused.headers.find("Retry-After: "), Text::npos) << form.what;
        EXPECT_NE(refused.body.find(Ansi("太频繁")), Text::npos) << form.what;
        // Another address is not held back.
        const Text other = CurlFrom("127.0.0.2", "--data-raw '" + form.body(++serial) + "' '" +
                                                     form.base + form.path + "'");
        EXPECT_NE(other.find(" " + std::to_string(form.raw_accepted) + " "), Text::npos) << other;
    }
    EXPECT_FALSE(AccountExists("user" + std::to_string(limits.signup_burst + 1)));
}

// The data folder and its databases are their owner's alone, also when an older run left them
// readable to all.
class DataFolderTest : public CloudTest {
  protected:
    void SetUp() override {}
};

int Mode(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST_F(DataFolderTest, DataFolderAndDatabasesAreTheOwnersAlone) {
    const auto data = data_.path() / "data";
    std::filesystem::create_directories(data);
    std::filesystem::permissions(data, std::filesystem::perms(0755));
    std::ofstream(data / "accounts.sqlite3").flush();
    std::filesystem::permissions(data / "accounts.sqlite3", std::filesystem::perms(0644));
    Start();
    ASSERT_EQ(PostTo(Account("/register"), SignUp(1)).status, 200);
    ASSERT_EQ(PostTo(Web("/search/rjbook.asp"), BoardPost(1)).status, 200);
    EXPECT_EQ(Mode(data), 0700);
    for (const char* name : {"accounts.sqlite3", "accounts.sqlite3-wal", "accounts.sqlite3-shm",
                             "board.sqlite3", "board.sqlite3-wal", "board.sqlite3-shm"})
        EXPECT_EQ(Mode(data / name), 0600) << name;
}

}  // namespace
}  // namespace xl::cloud::testing
