// PlayLink, ResolveBt and the handlers against a loopback service, in a temporary program folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>

#include "links/bt_resolver.h"
#include "links/bt_selector.h"
#include "links/codecs.h"
#include "links/file_replace.h"
#include "links/loopback_service.h"
#include "links/play_link.h"
#include "links/recording_controls.h"
#include "platform/codepage.h"
#include "platform/torrent_reader.h"
#include "testkit/temp_dir.h"
#include "testkit/torrent_maker.h"

namespace xl {
namespace {

using testing::LoopbackService;
using testing::RecordingControls;
using testing::SelectorEntry;

// Expectations are written in UTF-8 in this source, while the program's texts hold the ANSI code
// page form, so an expected text has to pass through here before it is compared.
Text Gbk(const std::string& utf8) {
    return codepage::Utf8ToAnsi(utf8);
}

// Navigations are only recorded by the controls, so nothing is ever fetched from this address.
const Text kPlayPage = "http://127.0.0.1:9/play.html";
// Upper case matters: LoopbackService finds a listing by the exact key, so one stored under this
// hash is missed by a request in lower case.
const Text kHash = "0123456789ABCDEF0123456789ABCDEF01234567";

Text PlayAddress(const Text& payload) {
    return kPlayPage + "?url=" + Base64Encode(payload);
}

// One file object of a listing, with the service's spacing.
std::string FileObject(int index, const std::string& encoded_name) {
    // The index goes in twice, as the number and inside url_hash: 7 gives "index": 7 and
    // "url_hash": "h7". The name is pasted in as it is, so a caller that wants a non-ASCII name
    // passes it percent-encoded already.
    return R"({"index": )" + std::to_string(index) + R"(, "url_hash": "h)" + std::to_string(index) +
           R"(", "name": ")" + encoded_name + R"(", "file_size": 1})";
}

// Joins the objects with ", " and puts no separator before the first. record_num stays 1 however
// many objects there are.
std::string Listing(const std::vector<std::string>& objects) {
    std::string files;
    for (const auto& o : objects) files += (files.empty() ? "" : ", ") + o;
    return R"({"ret": 0, "subfile_list": [)" + files + R"(], "record_num": 1})";
}

// A port with nothing listening: bound, never listened on, held until the end of the test.
class ClosedPort {
  public:
    // The port is left at zero for bind, so the system picks a free one, and getsockname reads
    // back which one it was.
    ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    // Until this close the port stays taken, so no other socket can start to listen there and turn
    // the refused connection into an answered one.
    ~ClosedPort() { ::close(fd_); }
    Text Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_;
    int port_ = 0;
};

// Each test gets its own folder, service, state and controls. The constructor body runs after all
// members are built, so it can already use the folder name and the service's port.
class PlayFlow : public ::testing::Test {
  protected:
    PlayFlow() {
        // The folder has to exist for 1.torrent to be saved in it; a test that wants the save to
        // fail points env.program_dir at a missing folder instead.
        std::filesystem::create_directories(program_dir);
        // Play addresses are expected to be built on the first entry; the second one differs so
        // that a wrong pick would show.
        state.ServerList.Set({kPlayPage, "http://127.0.0.1:9/start.html"});
        env = {program_dir, svc.Base()};
    }

    // PlayLink takes no link argument: it reads the link from the controls, so the text must be in
    // the box before the call.
    void Play(const Text& link) {
        ui.link_text = link;
        PlayLink(state, ui, env);
    }

    // A previous torrent's entries, to see whether a resolution keeps them.
    void PresetSelector() {
        // Entries, position and enabled flag all differ from what RecordingControls starts with,
        // so both an untouched and a reset selector can be told apart.
        ui.selector = {{"old 2", 5}, {"old 1", 4}};
        ui.current = 1;
        ui.enabled = false;
    }

    // Declared ahead of program_dir, whose initialiser reads it.
    testkit::TempDir dir;
    // A Chinese folder name: paths go through the CP936 text model and back to the file system.
    std::string program_dir = (dir.path() / "节目").string();
    LoopbackService svc;
    LinkState state;
    RecordingControls ui;
    PlayEnv env;
};

TEST_F(PlayFlow, MagnetWithThreeFiles) {
    // Indexes 7 to 9 cannot be mistaken for positions 0 to 2 or for the labels 1 to 3, so a mix-up
    // of the three numberings fails the test.
    svc.SetListing(kHash, Listing({FileObject(7, "a.mkv"), FileObject(8, "%E4%B8%AD.mkv"),
                                   FileObject(9, "c.mkv")}));
    // Outer blanks, a lower-case hash and a further parameter all have to be dealt with before the
    // service is asked for the bare upper-case hash.
    Play("  magnet:?xt=urn:btih:" + Text("0123456789abcdef0123456789abcdef01234567") + "&dn=x\r\n");

    EXPECT_EQ(svc.ListingRequests(), std::vector<std::string>{kHash});
    EXPECT_EQ(ui.navigations, (std::vector<Text>{PlayAddress("bt://" + kHash + "/7")}));
    // The entries stand in reverse order of the listing: the file listed first has label 1 but
    // sits at the bottom, position 2 of three. That is the file being played, hence current is 2
    // below.
    const std::vector<SelectorEntry> expected = {{Gbk("      视频3:c.mkv"), 9},
                                                 {Gbk("      视频2:中.mkv"), 8},
                                                 {Gbk("      视频1:a.mkv"), 7}};
    EXPECT_EQ(ui.selector, expected);
    EXPECT_EQ(ui.current, 2);
    EXPECT_TRUE(ui.enabled);
    EXPECT_EQ(state.CurrentBtSource.Get(), kHash);
    EXPECT_EQ(ui.link_text.substr(0, 8), "  magnet");  // the link box keeps the user's text
    EXPECT_EQ(state.BtListing.Get().find('{'), Text::npos);
    EXPECT_FALSE(ui.on_top);

    // The number goes into the address as given: 2 yields /2, although the entry at position 2
    // holds the value 7. The handler is therefore to be called with a file index, not with a
    // position.
    OnBtSelectorChanged(state, ui, 2);
    EXPECT_EQ(ui.navigations.back(), PlayAddress("bt://" + kHash + "/2"));
}

TEST_F(PlayFlow, OneFileListingDisablesTheSelector) {
    svc.SetListing(kHash, Listing({FileObject(0, "only.mkv")}));
    Play(kHash);
    EXPECT_EQ(ui.navigations, (std::vector<Text>{PlayAddress("bt://" + kHash + "/0")}));
    EXPECT_EQ(ui.selector, (std::vector<SelectorEntry>{{Gbk("      视频1:only.mkv"), 0}}));
    EXPECT_EQ(ui.current, 0);
    // The controls start out enabled, so this shows that the selector was actively switched off
    // for a single file.
    EXPECT_FALSE(ui.enabled);
}

// Linux text ends its lines with a lone LF: a hash copied with it is still a hash.
TEST_F(PlayFlow, HashCopiedWithALineBreakIsResolved) {
    svc.SetListing(kHash, Listing({FileObject(0, "only.mkv")}));
    Play(kHash + "\n");
    EXPECT_EQ(svc.ListingRequests(), std::vector<std::string>{kHash});
    EXPECT_EQ(ui.navigations, (std::vector<Text>{PlayAddress("bt://" + kHash + "/0")}));
}

TEST_F(PlayFlow, TorrentDownloadedOverHttp) {
    const testkit::MadeTorrent made = testkit::MakeTorrent(dir, "show");
    // The capitals test two things: the link still counts as a torrent, and the name is requested
    // unchanged, since the service looks files up by exact name.
    svc.SetFile("Show.Torrent", made.bytes);
    svc.SetListing(made.hash, Listing({FileObject(3, "show.bin"), FileObject(4, "x.bin")}));

    Play(svc.Base() + "/files/Show.Torrent");

    // The download is saved under this fixed name, whatever the link called it.
    EXPECT_EQ(dir.Read("节目/1.torrent"), made.bytes);
    // The reader gives lower case; the service is asked in upper case.
    EXPECT_EQ(svc.ListingRequests(), std::vector<std::string>{made.hash});
    EXPECT_EQ(ui.navigations, (std::vector<Text>{PlayAddress("bt://" + made.hash + "/3")}));
    // The box is rewritten to a magnet link here, whereas a typed magnet link stays as the user
    // left it.
    EXPECT_EQ(ui.link_text, "magnet:?xt=urn:btih:" + made.hash);
    EXPECT_EQ(state.CurrentBtSource.Get(), made.hash);
    EXPECT_EQ(ui.selector.size(), 2u);
    // Forty hex digits are the twenty bytes of a SHA-1 hash.
    EXPECT_EQ(state.CurrentTorrent.Get().InfoHash().size(), 40u);
}

TEST_F(PlayFlow, DroppedTorrentWithCapitalExtension) {
    const testkit::MadeTorrent made = testkit::MakeTorrent(dir, "drop");
    // The file is written through its UTF-8 name but handed to the handler in ANSI form, so the
    // handler has to convert the Chinese folder name back to find it.
    const std::string file = dir.Write("下载/Drop.TORRENT", made.bytes);
    svc.SetListing(made.hash, Listing({FileObject(5, "drop.bin")}));

    OnFileDropped(state, ui, Gbk(file), svc.Base());

    EXPECT_EQ(svc.ListingRequests(), std::vector<std::string>{made.hash});
    EXPECT_EQ(ui.navigations, (std::vector<Text>{PlayAddress("bt://" + made.hash + "/5")}));
    EXPECT_EQ(ui.link_text, "magnet:?xt=urn:btih:" + made.hash);
    EXPECT_EQ(state.CurrentBtSource.Get(), made.hash);
}

TEST_F(PlayFlow, FailedTorrentDownloadWritesAnEmptyFileAndSaysSo) {
    // Connections to this port are refused at once, so the download fails without waiting for a
    // timeout.
    const ClosedPort closed;
    PresetSelector();
    const auto selector = ui.selector;
    Play(closed.Base() + "/a.torrent");

    // Existence is checked on its own, so that the empty content below means an empty file and not
    // a missing one.
    EXPECT_TRUE(std::filesystem::exists(program_dir + "/1.torrent"));
    EXPECT_EQ(dir.Read("节目/1.torrent"), "");
    EXPECT_EQ(ui.link_text, Gbk("   BT文件种子解析失败！"));
    EXPECT_TRUE(ui.navigations.empty());
    EXPECT_TRUE(svc.ListingRequests().empty());
    EXPECT_EQ(ui.selector, selector);
    EXPECT_FALSE(ui.enabled);
    // With no hash to be had, the source is the path of the saved file; after a successful
    // resolution it is the hash.
    EXPECT_EQ(state.CurrentBtSource.Get(), Gbk(program_dir + "/1.torrent"));
    EXPECT_FALSE(ui.on_top);
}

TEST_F(PlayFlow, TorrentThatCannotBeSavedIsReportedNotReplacedByAnOldOne) {
    const testkit::MadeTorrent made = testkit::MakeTorrent(dir, "old");
    svc.SetFile("new.torrent", made.bytes);
    // The download itself works here, so the failure reported below can only come from saving it.
    env.program_dir = (dir.path() / "no such folder").string();
    Play(svc.Base() + "/files/new.torrent");
    EXPECT_EQ(ui.link_text, Gbk("   BT文件种子解析失败！"));
    EXPECT_TRUE(svc.ListingRequests().empty());
}

// A download larger than any torrent the reader takes is not fetched to the end, nor saved.
TEST_F(PlayFlow, OversizedTorrentDownloadIsCutOff) {
    // One byte above the limit is the smallest size that must be refused.
    svc.SetFile("big.torrent", std::string(kMaxTorrentBytes + 1, 'd'));
    Play(svc.Base() + "/files/big.torrent");
    EXPECT_EQ(dir.Read("节目/1.torrent").size(), 0u);
    EXPECT_EQ(ui.link_text, Gbk("   BT文件种子解析失败！"));
    EXPECT_TRUE(svc.ListingRequests().empty());
}

// Texts that are no listing: the whole torrent opens as a magnet link and the selector stays.
TEST_F(PlayFlow, NoUsableListingKeepsTheSelector) {
    const ClosedPort closed;
    svc.SetListing(kHash, R"({"ret": 2, "subfile_list": [], "message": "busy"})");
    // The first base gives no answer at all, the second a well-formed answer with an empty file
    // list; both have to end the same way.
    for (const Text& base : {closed.Base(), svc.Base()}) {
        // Preset again in each round, so the second base is not judged by what the first one left
        // behind.
        PresetSelector();
        const auto selector = ui.selector;
        ui.navigations.clear();
        OnFileDropped(state, ui, kHash, base);
        EXPECT_EQ(ui.navigations, (std::vector<Text>{PlayAddress("magnet:?xt=urn:btih:" + kHash)}));
        EXPECT_EQ(ui.selector, selector);
        EXPECT_EQ(ui.current, 1);
        EXPECT_FALSE(ui.enabled);
    }
}

TEST_F(PlayFlow, IndexWithoutAFileEmptiesAndEnablesTheSelector) {
    // The object has an index but no url_hash. That is enough to replace the old entries, unlike
    // the empty list of the test above, but it yields no file to show or play.
    svc.SetListing(kHash, R"({"subfile_list": [{"index": 1, "name": "no url hash"}]})");
    PresetSelector();
    OnFileDropped(state, ui, kHash, svc.Base());
    EXPECT_EQ(ui.navigations, (std::vector<Text>{PlayAddress("magnet:?xt=urn:btih:" + kHash)}));
    EXPECT_TRUE(ui.selector.empty());
    EXPECT_TRUE(ui.enabled);
}

TEST_F(PlayFlow, PinRuleWhateverThePath) {
    svc.SetListing(kHash, Listing({FileObject(0, "a")}));
    // One link for each way through: a plain link, a hash that resolves, and a torrent whose
    // download is answered with 404.
    const Text links[] = {"http://h/a.mkv", kHash, svc.Base() + "/files/missing.torrent"};
    for (const bool pinned : {false, true}) {
        for (const Text& link : links) {
            // Has to come before on_top is set, because Pin overwrites it. In the unpinned rounds
            // the window then starts raised, and the test passes only if playing lowers it.
            ui.Pin(pinned);
            ui.on_top = true;  // unpinned windows come here raised by whoever brought them forward
            Play(link);
            EXPECT_EQ(ui.on_top, pinned) << link;
        }
    }
}

TEST_F(PlayFlow, HandOffTwice) {
    // The listing is stored under the lower-case key, so a hand-off that changed the case would
    // find nothing and open the magnet page.
    const Text lower = "0123456789abcdef0123456789abcdef01234567";
    svc.SetListing(lower, Listing({FileObject(1, "a"), FileObject(2, "b")}));
    OnHandOff(state, ui, lower, svc.Base());
    OnHandOff(state, ui, lower, svc.Base());
    // Handed over texts go to the service as they are.
    EXPECT_EQ(svc.ListingRequests(), (std::vector<std::string>{lower, lower}));
    EXPECT_EQ(ui.navigations.size(), 2u);
    EXPECT_EQ(ui.navigations.back(), PlayAddress("bt://" + lower + "/1"));
    // Each hand-off raises the window and lets it down again, so two of them leave four changes.
    EXPECT_EQ(ui.on_top_changes, (std::vector<bool>{true, false, true, false}));
    // Two entries, not four: the second hand-off replaces the list and does not add to it.
    EXPECT_EQ(ui.selector.size(), 2u);

    ui.Pin(true);
    // Clears the history of the unpinned hand-offs; Pin itself adds nothing to it. A pinned window
    // is already on top, so no change at all is expected next.
    ui.on_top_changes.clear();
    OnHandOff(state, ui, lower, svc.Base());
    EXPECT_TRUE(ui.on_top_changes.empty());
    EXPECT_TRUE(ui.on_top);
}

TEST_F(PlayFlow, BadHandOffTextsOpenTheMagnetPage) {
    // No listing is stored for any of these, so every one must fall back to the magnet page with
    // its text unchanged, from the empty text to the one of 100,002 characters.
    const Text texts[] = {"",
                          "not a hash at all",
                          "a/b",
                          "x\r\nHost: evil",
                          Gbk("/home/用户/视频.mkv"),
                          std::string(100000, 'A') + "/B"};
    for (const Text& text : texts) {
        ui.navigations.clear();
        OnHandOff(state, ui, text, svc.Base());
        EXPECT_EQ(ui.navigations, (std::vector<Text>{PlayAddress("magnet:?xt=urn:btih:" + text)}));
    }
    // Texts with blanks or line breaks never make a request: they cannot be a request path.
    for (const std::string& asked : svc.ListingRequests()) {
        EXPECT_EQ(asked.find_first_of(" \r\n"), std::string::npos);
    }
}

TEST_F(PlayFlow, EmptyServerListStillNavigates) {
    // Without a server the address begins directly with "?url="; navigation still takes place.
    state.ServerList.Set({});
    svc.SetListing(kHash, Listing({FileObject(0, "a"), FileObject(1, "b")}));
    Play("a b");
    Play(kHash);
    OnBtSelectorChanged(state, ui, 1);
    EXPECT_EQ(ui.navigations, (std::vector<Text>{"?url=" + Base64Encode("a b"),
                                                 "?url=" + Base64Encode("bt://" + kHash + "/0"),
                                                 "?url=" + Base64Encode("bt://" + kHash + "/1")}));
}

TEST_F(PlayFlow, PlainLinksGoToThePlayPageEncoded) {
    // Blanks and line breaks are cut at the ends only. Inside, the blank stays while punctuation
    // is percent-encoded before Base64: "a b.mkv" becomes "a b%2Emkv".
    Play(" http://h/a b.mkv?x=1 \r\n");
    Play("");
    EXPECT_EQ(ui.navigations, (std::vector<Text>{PlayAddress("http%3A%2F%2Fh%2Fa b%2Emkv%3Fx%3D1"),
                                                 kPlayPage + "?url="}));
    EXPECT_TRUE(svc.ListingRequests().empty());
}

TEST_F(PlayFlow, HugeAndGarbledListings) {
    std::vector<std::string> files;
    for (int i = 0; i < 1000; ++i) {
        files.push_back(FileObject(i, std::string(300, 'n') + "%E8%A7%86" + std::to_string(i)));
    }
    svc.SetListing(kHash, Listing(files));
    Play(kHash);
    // Asserted, because front() and back() below need a list that is not empty.
    ASSERT_EQ(ui.selector.size(), 1000u);
    // The last file, index 999, is labelled 1000 and stands at the front; index 0 is at the back,
    // so the current position is 999.
    EXPECT_EQ(ui.selector.front().text, Gbk("      视频1000:" + std::string(300, 'n') + "视999"));
    EXPECT_EQ(ui.selector.back().value, 0);
    EXPECT_EQ(ui.current, 999);

    std::string garbled = "\"index\": ";
    // Gives bytes 1 to 255 and no zero, in the same order on every run. The largest product,
    // 199999 * 7919 = 1,583,792,081, still fits a 32-bit int.
    for (int i = 0; i < 200000; ++i) garbled += static_cast<char>((i * 7919) % 255 + 1);
    // The expected keys are there, but the text around them is noise, so looking for the keys
    // alone must not produce a file.
    svc.SetListing(kHash, garbled + R"(, "url_hash": "x", "name": ")" + garbled);
    Play(kHash);
    EXPECT_EQ(ui.navigations.back(), PlayAddress("magnet:?xt=urn:btih:" + kHash));
}

// A save that fails half way (here the file size limit, as on a full disk) takes the previous
// 1.torrent away too, so it is never resolved in place of the new download.
TEST(ReplaceFileContent, FailedSaveRemovesTheOldFile) {
    testkit::TempDir dir;
    const std::string path = dir.Write("1.torrent", "old torrent");
    // The size limit holds for a whole process, so it is set in a child and leaves the other tests
    // alone.
    const pid_t child = fork();
    if (child == 0) {
        // By default this signal ends the process; ignored, the oversized write returns an error
        // that ReplaceFileContent can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4, 4};
        // Code 2 keeps a limit that could not be set apart from a wrong result, which gives 1.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        // The result is inverted: 0 means the save reported failure, as it should. _exit runs no
        // destructors, so the child's copy of dir does not delete the folder the parent still
        // examines.
        _exit(ReplaceFileContent(path, std::string(100, 'x')) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // neither the old file nor a temporary

    // The parent has no size limit, so this shows that the failed attempt left nothing in the way
    // of a later save.
    EXPECT_TRUE(ReplaceFileContent(path, "new"));
    EXPECT_EQ(dir.Read("1.torrent"), "new");
}

}  // namespace
}  // namespace xl
