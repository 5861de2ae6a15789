// The side menu against a real loopback site and a temporary program folder, through a small
// in-memory view whose posted tasks the test runs as the window thread would.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "app/default_menu.h"
#include "app/side_menu.h"
#include "platform/ansi_literal.h"
#include "testkit/httplib_server.h"
#include "testkit/ports.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace xl {
namespace {

// Stands in for the window. Worker threads reach only the task queue, through PostLater, while the
// menu entries, flags and recorded calls carry no lock and belong to the test thread. A posted
// task may change them because RunUntil runs it on that same thread. A new override that is called
// from a worker would need the mutex.
class FakeView : public SideMenuView {
  public:
    void ClearMenu() override { entries.clear(); }
    void AppendMenuEntries(const std::vector<MenuEntry>& more) override {
        entries.insert(entries.end(), more.begin(), more.end());
    }
    int MenuEntryCount() const override { return static_cast<int>(entries.size()); }
    void SetMenuControlsEnabled(bool on) override { enabled = on; }
    MenuFill FillSource() const override { return fill_source; }
    void SetFillSource(MenuFill source) override { fill_source = source; }
    Text KeywordText() const override { return keyword; }
    void Navigate(const Text& address) override { navigations.push_back(address); }
    void ShowMessage(const Text& caption, const Text& text) override {
        messages.push_back(caption + "|" + text);
    }
    // Joins before the members go, since a worker still in PostLater uses the mutex and the queue,
    // and destroying a joinable std::thread ends the process. Tasks left in the queue are dropped
    // without being run.
    ~FakeView() override {
        for (std::thread& worker : workers_) worker.join();
    }
    void RunInBackground(std::function<void()> work, std::function<void()> then) override {
        // The follow-up is queued only after the work has returned, so it sees the finished
        // result, and it runs on the test thread rather than here. The lambda is mutable because
        // it moves the follow-up out of its own capture.
        workers_.emplace_back([this, work = std::move(work), then = std::move(then)]() mutable {
            work();
            PostLater(std::move(then), 0);
        });
    }
    // The delay is ignored: tasks run in posting order as soon as RunUntil gets to them, so a
    // delayed retry costs a test no waiting time.
    void PostLater(std::function<void()> task, int) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        // Counts direct posts as well as the follow-ups of background work. It is atomic because
        // tests read it without taking the mutex.
        ++posted;
    }
    // Runs posted tasks, as the window thread would, until done() holds.
    bool RunUntil(const std::function<bool()>& done) {
        // Each step runs at most one task, so the condition can be looked at between two tasks and
        // a short-lived state is less easily missed. After 20 seconds without success the wait
        // gives up.
        return testkit::WaitUntil(done, std::chrono::seconds(20), [this] {
            std::function<void()> task;
            {
                // The task is moved out under the lock but run after its release. A task may post
                // another one, and PostLater locking this non-recursive mutex a second time on the
                // same thread would hang.
                std::lock_guard lock(mutex_);
                if (!tasks_.empty()) {
                    task = std::move(tasks_.front());
                    tasks_.pop_front();
                }
            }
            if (task) task();
            ++tasks_run;
        });
    }
    size_t Pending() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    // A missing entry gives a readable text, so a menu that is too short fails the comparison
    // instead of reading past the end.
    Text Label(size_t i) const { return i < entries.size() ? entries[i].label : "<none>"; }

    std::vector<MenuEntry> entries;
    bool enabled = false;
    MenuFill fill_source = MenuFill::kMenuText;
    Text keyword = Ansi("电影 电视 演员");
    std::vector<Text> navigations;
    std::vector<Text> messages;
    int tasks_run = 0;
    std::atomic<int> posted{0};

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> workers_;
};

class SideMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The server tries its handlers in the order they were added, so the two bad answers must
        // come before the ".*" pattern, which would otherwise take their requests. This body is 10
        // << 20 = 10,485,760 bytes.
        site_.server().Get("/search/bad/huge", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(10 << 20, 'x'), "text/plain");
        });
        site_.server().Get(
            "/search/bad/garbage", [](const httplib::Request&, httplib::Response& res) {
                // Mixes stray bytes, a line without separators and a very long line with one
                // well-formed entry. The explicit length 13 keeps the zero byte at the front of
                // the last piece; built from the bare literal, that string would be empty.
                res.set_content(std::string("\xFF\xFE\x81") + Ansi("★") + "\x80\r\nno fields\r\n" +
                                    std::string(100000, 'y') + "\r\n" + Ansi("好★t★so★蜂鸟电视") +
                                    std::string("\0after\r\nzero", 13),
                                "text/plain");
            });
        site_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // Handlers run on the server's threads while the test reads the list through
                // Targets(). The target is stored as sent, query and percent escapes included, so
                // tests can compare exact bytes.
                std::lock_guard lock(mutex_);
                targets_.push_back(req.target);
            }
            res.set_content(
                Ansi("节目甲★html/play/1.html★so★蜂鸟电视\r\n节目乙★html/play/2.html★so★蜂鸟电视"),
                "text/plain");
        });
        site_.Start();
        // Both bases end in "/", because menu paths are appended as they are: "/search/" and
        // "html/play/1.html" make "/search/html/play/1.html".
        state_.MenuSiteBase.Set(site_.base() + "/menu/");
        state_.SearchSiteBase.Set(site_.base() + "/search/");
    }
    std::vector<std::string> Targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    // Enabled controls alone don't prove that a load has ended; the fill source must be back at
    // the menu text too.
    bool Idle() const { return view_.enabled && view_.fill_source == MenuFill::kMenuText; }

    testkit::TempDir dir_;
    AppState state_{dir_.str()};
    FakeView view_;
    // Declared after state_ and view_ because it is built from both, just as state_ needs the path
    // of dir_. Members are built in declaration order, so moving it up would hand it objects that
    // don't exist yet.
    SideMenu menu_{state_, view_};
    testkit::HttplibServer site_;
    std::mutex mutex_;
    std::vector<std::string> targets_;
};

TEST_F(SideMenuTest, LocalMenuFillsAtOnce) {
    WriteDefaultDataFiles(dir_.str());
    menu_.LoadSideMenu();
    // No queued task is run before this check, so the local fill has to be complete when
    // LoadSideMenu returns.
    EXPECT_EQ(view_.entries.size(), 143u);
    EXPECT_TRUE(Idle());
    EXPECT_EQ(state_.MenuFile.Get(), dir_.str() + "/http");
    EXPECT_TRUE(Targets().empty());
}

TEST_F(SideMenuTest, WithoutALocalMenuTheSiteMenuIsDownloaded) {
    menu_.LoadSideMenu();
    EXPECT_FALSE(view_.enabled);  // while the download runs
    ASSERT_TRUE(view_.RunUntil([this] { return view_.entries.size() == 2; }));
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Targets(), std::vector<std::string>{"/menu/2011lb.asp"});
    // The downloaded text is kept unchanged in the data folder, still in code page 936.
    EXPECT_EQ(dir_.Read("https"),
              Ansi("节目甲★html/play/1.html★so★蜂鸟电视\r\n节目乙★html/play/2.html★so★蜂鸟电视"));
}

TEST_F(SideMenuTest, CategoryClickDownloadsAndRecordsReopenAndBackReturns) {
    WriteDefaultDataFiles(dir_.str());
    menu_.LoadSideMenu();
    menu_.OnItemClicked(view_.entries[8]);  // E4, 连续剧
    ASSERT_TRUE(view_.RunUntil([this] { return view_.entries.size() == 2; }));
    EXPECT_EQ(Targets(), std::vector<std::string>{"/search/html/rjlb/25_1.html"});
    menu_.OnItemClicked(view_.entries[0]);
    EXPECT_EQ(view_.navigations, std::vector<Text>{site_.base() + "/search/html/play/1.html"});

    menu_.RecordPlay(site_.base() + "/search/html/play/1.html", Ansi("节目甲,蜂鸟电视"));
    menu_.RecordPlay(site_.base() + "/search/html/play/2.html", Ansi("节目乙,蜂鸟电视"));
    // Going back shows the local menu within the call, so the count is checked without running
    // tasks.
    menu_.OnBackClicked();
    ASSERT_EQ(view_.entries.size(), 143u);
    menu_.OnItemClicked(view_.entries[4]);  // E2, the play records
    // Two records with a divider after each, at 1 and 3, and a blank line at 4 make five entries.
    // The newest record comes first.
    ASSERT_EQ(view_.entries.size(), 5u);
    EXPECT_EQ(view_.Label(0), Ansi("节目乙"));
    EXPECT_EQ(view_.Label(2), Ansi("节目甲"));
    for (size_t divider : {1u, 3u, 4u}) {
        menu_.OnItemClicked(view_.entries[divider]);  // dividers and the blank line do nothing
    }
    menu_.OnItemClicked(view_.entries[2]);
    EXPECT_EQ(view_.navigations.back(), site_.base() + "/search/html/play/1.html");
    // One click on the downloaded entry and one on the record make two; a divider that navigated
    // would raise the count.
    EXPECT_EQ(view_.navigations.size(), 2u);
}

TEST_F(SideMenuTest, KeywordSearchSendsTheCp936BytesAndTheHintAsksFirst) {
    // The keyword box still holds its initial hint text, which counts as no input: a message
    // appears and no request leaves.
    menu_.OnKeywordSearch();
    EXPECT_EQ(
        view_.messages,
        std::vector<Text>{Ansi("温馨提示|请输入您要搜索的 电影名称，电影演员，电视频道名称！")});
    EXPECT_TRUE(Targets().empty());
    view_.keyword = Ansi("星际 穿越a");
    menu_.OnKeywordSearch();
    ASSERT_TRUE(view_.RunUntil([this] { return view_.entries.size() == 2; }));
    // Each Chinese character is two bytes in code page 936, so the first one becomes %D0%C7. The
    // blank becomes %20 and the letter stays as it is.
    EXPECT_EQ(Targets(),
              std::vector<std::string>{"/search/rjso1.asp?keyword=%D0%C7%BC%CA%20%B4%A9%D4%BDa"});
}

TEST_F(SideMenuTest, AFailedDownloadFallsBackToTheLocalMenuWithoutALoop) {
    WriteDefaultDataFiles(dir_.str());
    state_.SearchSiteBase.Set("http://127.0.0.1:" + std::to_string(testkit::UnusedPort()) + "/");
    menu_.LoadSideMenu();
    menu_.OnItemClicked(view_.entries[8]);  // E4, from a site that is down
    EXPECT_FALSE(view_.enabled);
    // The old menu also had 143 entries, so the count alone could hold before the fallback has
    // happened; Idle() rules that out.
    ASSERT_TRUE(view_.RunUntil([this] { return view_.entries.size() == 143u && Idle(); }));
    EXPECT_EQ(dir_.Read("https"), "");
}

TEST_F(SideMenuTest, BadAnswersShowWhatParsesOrFallBack) {
    WriteDefaultDataFiles(dir_.str());
    menu_.LoadSideMenu();
    struct Case {
        std::string path;
        size_t entries;
    };
    const std::vector<Case> cases = {
        {"bad/huge", 143},   // past the bound: a failure, so the local menu comes back
        {"bad/garbage", 2},  // what parses, up to the first zero byte
        {"rjso1.asp?keyword=" + std::string(30000, 'k'), 143},  // refused by the site
    };
    for (const auto& c : cases) {
        menu_.OnItemClicked({"x", c.path, "dy", Ansi("首页")});
        // The queue must be empty as well, since a fallback that is still waiting there would
        // change the menu after the check and run into the next case.
        ASSERT_TRUE(view_.RunUntil([&] { return Idle() && view_.Pending() == 0; })) << c.path;
        EXPECT_EQ(view_.entries.size(), c.entries) << c.path.substr(0, 20);
    }
}

TEST_F(SideMenuTest, EmptyMenusEverywhereStopAfterAFewTries) {
    // The local file exists but yields no entry, and the site is unreachable, so neither source
    // can fill the menu and only the retry limit ends the chain.
    dir_.Write("http", "nothing parses here");
    state_.MenuSiteBase.Set("http://127.0.0.1:" + std::to_string(testkit::UnusedPort()) + "/");
    menu_.LoadSideMenu();
    // Idle with nothing posted and no download running: the chain has ended on its own.
    ASSERT_TRUE(view_.RunUntil([this] { return Idle() && view_.Pending() == 0; }));
    EXPECT_TRUE(view_.entries.empty());
    EXPECT_GT(view_.posted, 0);
    EXPECT_LE(view_.posted, 2 * SideMenu::kMaxEmptyReloads);
}

}  // namespace
}  // namespace xl
