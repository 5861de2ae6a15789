// The play page for every kind of link the program hands it.
#include "cloud/web/play_page.h"
#include "cloud/ftp/ftp_link.h"
#include "cloud/source/media_source.h"
#include "cloud_fixture.h"
#include "platform/ansi_literal.h"
#include "platform/text_util.h"

namespace xl::cloud::testing {
namespace {

// The parts of a play page the tests compare, cut from the answer as raw bytes; the title is
// CP936, so expected names go through Ansi first.
struct Page {
    int status = 0;
    Text title;
    Text src;  // the video element's source; empty when there is none
    Text html;
};

// Fetches the address and cuts out the title and the video source. The source is found by the
// exact start of the video tag, so a change to its attributes or their order leaves src empty, and
// tests that expect playback fail.
Page Open(const Text& address) {
    const Answer answer = Fetch(address);
    Page page{answer.status, TextBetween(answer.body, "<title>", "</title>"),
              TextBetween(answer.body,
                          "<video id=\"player\" controls autoplay playsinline data-src=\"", "\""),
              answer.body};
    return page;
}

// The payload PlayLink makes of a plain link typed in CP936.
Text Plain(const std::string& utf8_link) {
    return UrlEncode(Ansi(utf8_link));
}

// Wraps an address as thunder links do: "AA" before, "ZZ" after, then Base64. The inner bytes are
// taken as they are, so the caller picks their encoding.
Text Thunder(const Text& inner_cp936) {
    return "thunder://" + Base64Encode("AA" + inner_cp936 + "ZZ");
}

class CloudPlayPageTest : public CloudTest {
  protected:
    // The name is given in UTF-8 and converted for the title, while src is compared byte for byte
    // and so must be given already escaped.
    void ExpectPlays(const Text& payload, const std::string& name, const std::string& src) {
        const Page page = Open(PlayAddress(payload));
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.title, Ansi(kPlayTitlePrefix + name)) << payload;
        EXPECT_EQ(page.src, src) << payload;
        EXPECT_NE(page.html.find("/event?kind="), Text::npos) << "reports its state";
    }
    // A refused link still answers 200: the page itself tells the fault, and kind is a piece of
    // that text. The empty src makes sure no player is offered beside it.
    void ExpectRefused(const Text& payload, const std::string& name, const std::string& kind) {
        const Page page = Open(PlayAddress(payload));
        EXPECT_EQ(page.status, 200) << payload;
        EXPECT_EQ(page.title, Ansi(kPlayTitlePrefix + name)) << payload;
        EXPECT_EQ(page.src, "") << payload;
        EXPECT_NE(page.html.find("id=\"unplayable\""), Text::npos) << payload;
        EXPECT_NE(page.html.find(Ansi("无法播放")), Text::npos) << payload;
        EXPECT_NE(page.html.find(Ansi(kind)), Text::npos) << payload;
    }
};

TEST_F(CloudPlayPageTest, LibraryTorrentsPlayFromTheService) {
    const std::string hash = Item(kSeries).info_hash;
    const std::string lower = ToLowerAscii(hash);
    // Indexes count from 0, so /2 is the third episode.
    ExpectPlays("bt://" + hash + "/2", "第3集.webm", "/media/" + hash + "/2");
    ExpectPlays("bt://" + lower + "/1", "第2集.webm", "/media/" + hash + "/1");
    // A magnet link names no file, so the first one plays.
    ExpectPlays("magnet:?xt=urn:btih:" + hash, "第1集.webm", "/media/" + hash + "/0");
    // A lower-case hash and further magnet parameters lead to the same address, written with the
    // hash as the library has it.
    ExpectPlays(Plain("magnet:?xt=urn:btih:" + lower + "&dn=x&tr=http://t/a"), "第1集.webm",
                "/media/" + hash + "/0");
    const std::string movie = Item(kMovie).info_hash;
    ExpectPlays("magnet:?xt=urn:btih:" + movie, kMovie, "/media/" + movie + "/0");
}

TEST_F(CloudPlayPageTest, DirectAndThunderLinksPlayTheAddress) {
    // The link arrives in CP936 but leaves as percent-escaped UTF-8, three bytes for 片: %E7%89%87.
    // The query stays in the address and out of the title.
    ExpectPlays(Plain("http://example.com/片库/测试 片.webm?x=1"), "测试 片.webm",
                "http://example.com/%E7%89%87%E5%BA%93/%E6%B5%8B%E8%AF%95%20%E7%89%87.webm?x=1");
    ExpectPlays(Plain("https://example.com/a/b.webm"), "b.webm", "https://example.com/a/b.webm");
    // The inner address in GBK, as thunder links usually carry it.
    const Text thunder = Thunder(Ansi("http://example.com/电影/预告片.webm"));
    ExpectPlays(Plain(thunder), "预告片.webm",
                "http://example.com/%E7%94%B5%E5%BD%B1/%E9%A2%84%E5%91%8A%E7%89%87.webm");
    // The page also shows the unwrapped address in readable form, not just the escaped one.
    EXPECT_NE(
        Open(PlayAddress(Plain(thunder))).html.find(Ansi("http://example.com/电影/预告片.webm")),
        Text::npos);
}

// ftp links play through the service's ftp proxy; one it would refuse is said plainly.
TEST_F(CloudPlayPageTest, FtpLinksPlayThroughTheProxy) {
    ExpectPlays(Plain("ftp://example.com/pub/影片.mkv"), "影片.mkv",
                FtpMediaAddress("ftp://example.com/pub/影片.mkv"));
    const Text ftps = "ftps://example.com/a.webm";
    ExpectPlays(ftps, "a.webm", FtpMediaAddress(ftps));
    // A folder has no file to play, so the whole link serves as the title.
    ExpectRefused("ftp://example.com/", "ftp://example.com/", "FTP");
}

// ed2k links play while aMule downloads them; a malformed one is refused with its fault.
TEST_F(CloudPlayPageTest, Ed2kLinksPlayOrAreRefusedWithTheirFault) {
    const std::string link = "ed2k://|file|影片.mkv|734003200|0123456789ABCDEF0123456789ABCDEF|/";
    ExpectPlays(Plain(link), "影片.mkv", Ed2kSource(link)->Address());
    // The page carries the status address it needs to follow the download.
    EXPECT_NE(Open(PlayAddress(Plain(link))).html.find("/ed2k/status.json"), Text::npos);
    // The inner link is UTF-8 here, whereas the thunder link of the direct test carries GBK; both
    // must be read.
    ExpectPlays(Plain(Thunder(link)), "影片.mkv", Ed2kSource(link)->Address());
    // A size of 0 and, below, a slash in the name: each refusal has to mention the field at fault.
    ExpectRefused(Plain("ed2k://|file|影片.mkv|0|0123456789ABCDEF0123456789ABCDEF|/"),
                  "ed2k://|file|影片.mkv|0|0123456789ABCDEF0123456789ABCDEF|/", "文件大小");
    ExpectRefused(Plain("ed2k://|file|a/b.mkv|5|0123456789ABCDEF0123456789ABCDEF|/"),
                  "ed2k://|file|a/b.mkv|5|0123456789ABCDEF0123456789ABCDEF|/", "文件名");
}

TEST_F(CloudPlayPageTest, Base64PlusSlashAndPadArriveUnescaped) {
    const Text link = "http://example.com/~~~??.webm";
    // Guards the example itself: with neither sign in the encoding, the test would prove nothing.
    ASSERT_NE(Base64Encode(link).find_first_of("+/"), Text::npos);
    // The name ends at the first question mark, so ".webm" belongs to the query and the title is
    // just "~~~".
    ExpectPlays(link, "~~~", link);
}

TEST_F(CloudPlayPageTest, WhatCannotBePlayedIsSaidPlainly) {
    ExpectRefused(Plain("随便写的文字"), "随便写的文字", "无法识别");
    ExpectRefused("bt://" + Item(kSeries).info_hash + "/7",
                  "bt://" + Item(kSeries).info_hash + "/7", "没有序号为 7");
    // The wrapper is opened before the link is judged, so the title shows the inner text.
    ExpectRefused(Plain(Thunder("nonsense")), "nonsense", "无法识别");
    ExpectRefused("", "空链接", "没有收到");
}

// Torrents the library lacks play from their swarm: the page waits for them, showing progress.
TEST_F(CloudPlayPageTest, TorrentsOutsideTheLibraryWaitForTheirSwarm) {
    for (const Text& link :
         {"bt://" + std::string(40, 'A') + "/0", "magnet:?xt=urn:btih:" + std::string(40, 'b')}) {
        // Neither hash is in the library, yet the page must not call the link unplayable.
        const Page page = Open(PlayAddress(Plain(link)));
        EXPECT_EQ(page.status, 200) << link;
        EXPECT_EQ(page.html.find("id=\"unplayable\""), Text::npos) << link;
        EXPECT_NE(page.html.find("data-swarm=\""), Text::npos) << link;
        EXPECT_NE(page.html.find("id=\"buffering\""), Text::npos) << link;
    }
}

TEST_F(CloudPlayPageTest, MarkupInLinksIsEscaped) {
    // The quote and bracket would close an attribute and open a tag if the page wrote the link as
    // it came.
    const Page page = Open(PlayAddress(Plain("http://e.com/\"><script>alert(1)</script>.webm")));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.html.find("<script>alert"), Text::npos);
    // Shows that the link is on the page in escaped form; the check above would also pass if it
    // were left out.
    EXPECT_NE(page.html.find("&lt;script&gt;alert"), Text::npos);
}

TEST_F(CloudPlayPageTest, MalformedPlayAddressesAreRefused) {
    // No parameter, text that is not Base64, a NUL byte inside the link, and 7000 letters that are
    // valid Base64 but decode to NUL bytes. Unlike a link that can't be played, these answer 400.
    for (const Text& address : {Web("/play.html"), Web("/play.html?url=@@notbase64@@"),
                                Web("/play.html?url=") + Base64Encode(Bytes("a\0b", 3)),
                                Web("/play.html?url=") + Text(7000, 'A')}) {
        const Answer answer = Fetch(address);
        EXPECT_EQ(answer.status, 400) << address.substr(0, 80);
        EXPECT_NE(answer.body.find(Ansi("无效的播放地址")), Text::npos);
    }
    // Past the request-line limit the server refuses before any page.
    EXPECT_EQ(Fetch(Web("/play.html?url=") + Text(9000, 'A')).status, 414);
}

}  // namespace
}  // namespace xl::cloud::testing
