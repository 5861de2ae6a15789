// The request board: posts in GBK or UTF-8 from its own form, kept in SQLite, shown newest
// first and escaped; what is too long is refused.
#include <thread>
#include <vector>

#include "cloud/search/request_board.h"
#include "cloud/store/sqlite_database.h"
#include "cloud_fixture.h"
#include "platform/ansi_literal.h"
#include "raw_client.h"

namespace xl::cloud::testing {
namespace {

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

class CloudBoardTest : public CloudTest {
  protected:
    // These tests are about what the board keeps and shows, all posted from this one address;
    // how often one address may post is form_guard_test's.
    CloudBoardTest() { config_.visitors.post_burst = 1000; }
    // A post as the board's GBK page makes its browser send it.
    Answer Post(const std::string& name, const std::string& text) const {
        return PostBody("_charset_=GBK&name=" + UrlEncodeAnsi(Ansi(name)) +
                        "&text=" + UrlEncodeAnsi(Ansi(text)));
    }
    Answer PostBody(const Text& body) const {
        Answer answer;
        HttpArgs args;
        args.method = "POST";
        args.body = body;
        args.response_headers = &answer.headers;
        answer.body = HttpRequestBytes(Web("/search/rjbook.asp"), args);
        answer.status = std::atoi(answer.headers.substr(9, 3).c_str());
        return answer;
    }
    Text Board() const { return Fetch(Web("/search/rjbook.asp")).body; }
};

TEST_F(CloudBoardTest, PostsAreShownNewestFirstAndEscaped) {
    EXPECT_NE(Board().find("id=\"no-posts\""), Text::npos);
    const Answer first = Post("<b>小明</b>", "想看<script>alert(1)</script>\r\n第二行");
    EXPECT_EQ(first.status, 200) << "redirected back to the board";
    EXPECT_NE(first.body.find(Ansi("第二行")), Text::npos);
    // A UTF-8 form says so, and an empty name is anonymous.
    EXPECT_EQ(PostBody("_charset_=UTF-8&name=&text=" + UrlEncodeAnsi("测试剧集第四季")).status,
              200);

    const Text board = Board();
    const auto newer = board.find(Ansi("测试剧集第四季"));
    const auto older = board.find(Ansi("想看&lt;script&gt;alert(1)&lt;/script&gt;<br>第二行"));
    ASSERT_NE(newer, Text::npos);
    ASSERT_NE(older, Text::npos);
    EXPECT_LT(newer, older);
    EXPECT_NE(board.find(Ansi("&lt;b&gt;小明&lt;/b&gt;")), Text::npos);
    EXPECT_NE(board.find(Ansi("匿名")), Text::npos);
    EXPECT_EQ(board.find("<script>alert"), Text::npos);
    EXPECT_EQ(board.find("<b>"), Text::npos);
}

TEST_F(CloudBoardTest, AcceptedPostsAnswerSeeOther) {
    RawClient client(service_->WebPort());
    const std::string body = "name=a&text=b";
    client.Send(
        "POST /search/rjbook.asp HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string answer = client.ReadToClose();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 303")) << answer.substr(0, 40);
    EXPECT_NE(answer.find("Location: /search/rjbook.asp\r\n"), std::string::npos);
}

TEST_F(CloudBoardTest, OverlongAndEmptyPostsAreRefused) {
    struct Case {
        std::string name, text;
        int status;
    };
    const std::vector<Case> cases = {
        {Repeat("名", 33), "想看", 400},
        {"名", Repeat("片", 501), 400},
        {"名", " \r\n ", 400},
        {Repeat("名", 32), Repeat("片", 500), 200},
    };
    for (const auto& c : cases) {
        const Answer a = Post(c.name, c.text);
        EXPECT_EQ(a.status, c.status) << c.name.size() << " " << c.text.size();
        if (c.status == 400) {
            EXPECT_NE(a.body.find("id=\"refused\""), Text::npos);
        }
    }
    const Text board = Board();
    EXPECT_NE(board.find(Ansi(Repeat("片", 500))), Text::npos);
    EXPECT_EQ(board.find(Ansi(Repeat("片", 501))), Text::npos);
    EXPECT_EQ(board.find(Ansi(Repeat("名", 33))), Text::npos);
}

// Posts from several clients at once are all kept; the board shows the latest 200.
TEST_F(CloudBoardTest, ConcurrentPostsAreAllKeptAndTheLatestShown) {
    constexpr int kThreads = 4, kEach = 51;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i)
                Post("客" + std::to_string(t), "帖" + std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& thread : threads) thread.join();

    const Text board = Board();
    size_t shown = 0;
    for (auto at = board.find("class=\"item post\""); at != Text::npos;
         at = board.find("class=\"item post\"", at + 1))
        ++shown;
    EXPECT_EQ(shown, RequestBoard::kShownPosts);
    RequestBoard store(OpenSqlite(
        (std::filesystem::path(service_->DataDir()) / "board.sqlite3").string(), nullptr));
    ASSERT_TRUE(store.Ok()) << store.Error();
    const auto all = store.Latest(1000);
    EXPECT_EQ(all.size(), size_t{kThreads * kEach});
    // Each client's posts keep their order.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_LT(board.find(Ansi("帖" + std::to_string(t) + "-50")),
                  board.find(Ansi("帖" + std::to_string(t) + "-49")));
}

}  // namespace
}  // namespace xl::cloud::testing
