// Two service nodes over one PostgreSQL database, as behind the front: what one node hands out
// (a check code, a session, a play) holds on the other, and while the database is away the
// routes that need it answer 503 at once, the rest goes on, and both recover by themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cloud/cloud_service.h"
#include "links/codecs.h"
#include "net/http_request.h"
#include "platform/ansi_literal.h"
#include "platform/md5.h"
#include "platform/percent.h"
#include "platform/text_util.h"
#include "postgres_server.h"
#include "testkit/temp_dir.h"

namespace xl::cloud::testing {
namespace {

// The status stays 0 when no usable answer arrived, so a comparison with 200 or 503 fails instead
// of passing by chance.
struct Answer {
    int status = 0;
    Text headers;
    Bytes body;
};

Answer Send(const Text& address, const Text& method = "GET", const Text& body = "") {
    Answer answer;
    HttpArgs args;
    args.method = method;
    args.body = body;
    args.response_headers = &answer.headers;
    answer.body = HttpRequestBytes(address, args);
    // In "HTTP/1.1 200 OK" the code is the three characters from index 9, and the length check
    // keeps substr from throwing on an empty header block.
    if (answer.headers.size() > 12) answer.status = std::atoi(answer.headers.substr(9, 3).c_str());
    return answer;
}

// Runs both nodes in one process with separate data folders, so the database is the only store
// they are configured to share. A result that carries over from one to the other must have gone
// through it.
class ClusterNodesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A machine without PostgreSQL skips these tests rather than failing them.
        if (const std::string missing = PostgresServer::Missing(); !missing.empty())
            GTEST_SKIP() << missing;
        std::string why;
        server_ = SharedPostgres(&why);
        ASSERT_TRUE(server_) << why;
        // The server is shared between tests, so each test takes a new database and can't meet
        // accounts or plays left by another.
        const std::string database = server_->NewDatabase();
        ASSERT_FALSE(database.empty()) << server_->Log();
        for (int i = 0; i < 2; ++i) {
            ServiceConfig config;
            // Port 0 lets the system choose, which keeps the two nodes from colliding with each
            // other.
            config.web_port = config.vod_port = config.login_port = config.account_port =
                config.movie_port = config.bt_port = 0;
            config.swarm.listen_port = 0;
            config.allow_private_targets = true;
            config.store.database = database;
            config.data_dir = (data_.path() / ("node" + std::to_string(i))).string();
            nodes_[i] = std::make_unique<CloudService>(config);
            ASSERT_TRUE(nodes_[i]->Start(&why)) << why;
        }
    }
    void TearDown() override {
        // Runs after a skipped SetUp too, when the pointer is still null. One test stops the
        // shared server and may fail before starting it again, which would take the tests after it
        // down as well.
        if (server_) (void)server_->Start();  // for the next test, whatever this one did
    }

    // A login as the program makes it: the code from one node, the proof posted to another.
    Answer LogIn(int check_node, int login_node, const Text& account, const Text& password) {
        // Only the check code travels between the two requests, so with two different nodes the
        // second has to know a code that the first one issued.
        const Answer check = Send(nodes_[check_node]->LoginBase() + "/check?u=" + account);
        const Text code = TextBetween(check.headers, "check_result=0:", ";");
        // The password is hashed twice, the upper-cased code is appended, and the whole is hashed
        // again. The posted verifycode field keeps the code as it came.
        const Text proof = Md5Hex(Md5Hex(Md5Hex(password)) + ToUpperAscii(code));
        return Send(nodes_[login_node]->LoginBase() + "/sec2login/", "POST",
                    "u=" + account + "&p=" + proof + "&verifycode=" + code +
                        "&login_enable=0&login_hour=720");
    }
    Answer Register(int node, const Text& account, const Text& password) {
        // The values go into the form without escaping, so callers have to pass plain ASCII
        // without "&", "=" or "%".
        return Send(nodes_[node]->AccountBase() + "/register", "POST",
                    "_charset_=UTF-8&account=" + account + "&password=" + password +
                        "&password2=" + password);
    }
    Text History(int node) {
        return Send(nodes_[node]->VodBase() + "/req_history_play_list/req_num/100/req_offset/0")
            .body;
    }
    Text PlayAddress(int node, const Text& link) {
        return nodes_[node]->WebBase() + "/play.html?url=" + Base64Encode(link);
    }
    Text Movie() const {
        // An item with a single file is taken as the film. Without one the result is an empty
        // link.
        for (const auto& item : nodes_[0]->Library().Items())
            if (item.files.size() == 1) return item.MagnetLink();
        return "";
    }

    testkit::TempDir data_;
    PostgresServer* server_ = nullptr;
    std::unique_ptr<CloudService> nodes_[2];
};

TEST_F(ClusterNodesTest, WhatOneNodeHandsOutHoldsOnTheOther) {
    ASSERT_EQ(Register(0, "nodeuser", "pw").status, 200);
    EXPECT_NE(Register(1, "nodeuser", "other").body.find(Ansi("已被注册")), Text::npos)
        << "the name is taken on every node";
    const Answer login = LogIn(0, 1, "nodeuser", "pw");
    ASSERT_NE(login.headers.find("blogresult=0"), Text::npos) << login.headers;

    // A listed play brings an address with "//" into the text, so the absence of that mark stands
    // for an empty history.
    EXPECT_EQ(History(0).find("//"), Text::npos) << "nothing played yet";
    ASSERT_EQ(Send(PlayAddress(1, Movie())).status, 200);
    EXPECT_NE(History(0).find("//"), Text::npos) << "a play on one node is listed by the other";

    // Failures counted on one node make the client wait on the other.
    for (int i = 0; i < 5; ++i) (void)LogIn(i % 2, i % 2, "nodeuser", "wrong");
    EXPECT_NE(LogIn(1, 0, "nodeuser", "pw").headers.find("blogresult=4"), Text::npos);
}

TEST_F(ClusterNodesTest, WhileTheDatabaseIsAwayOnlyItsRoutesAnswer503) {
    const Text board = nodes_[0]->WebBase() + "/search/rjbook.asp";
    // Asked once while the database is up, so the 503 below can only come from stopping it.
    ASSERT_EQ(Send(board).status, 200);
    ASSERT_TRUE(server_->Stop());

    const Answer down = Send(board);
    EXPECT_EQ(down.status, 503);
    EXPECT_NE(down.body.find(Ansi("服务暂时不可用")), Text::npos);
    const Answer check = Send(nodes_[1]->LoginBase() + "/check?u=someone");
    EXPECT_EQ(check.status, 503);
    EXPECT_NE(check.headers.find("check_result=1:"), Text::npos) << "the program's own failure";
    const Answer login = Send(nodes_[1]->LoginBase() + "/sec2login/", "POST",
                              "u=someone&p=00000000000000000000000000000000&verifycode=abcd");
    // The program reads result 3 as an unknown error, so the user isn't told that the password was
    // wrong.
    EXPECT_NE(login.headers.find("blogresult=3"), Text::npos) << login.headers;
    // Static pages and playing go on, each asked from a different node, so an outage doesn't stop
    // a whole node.
    EXPECT_EQ(Send(nodes_[0]->WebBase() + "/start.html").status, 200);
    EXPECT_EQ(Send(PlayAddress(1, Movie())).status, 200) << "playing needs no database";

    ASSERT_TRUE(server_->Start());
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // How soon a node reconnects isn't fixed, so the page is asked again every 100 ms for up to 20
    // seconds. The last status is kept for the check after the loop.
    while ((status = Send(board).status) != 200 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(status, 200) << "recovered without a restart";
    // The other node is tried with a write, so recovery is shown on both nodes and not just for
    // reading.
    EXPECT_EQ(Register(1, "afterwards", "pw").status, 200);
}

}  // namespace
}  // namespace xl::cloud::testing
