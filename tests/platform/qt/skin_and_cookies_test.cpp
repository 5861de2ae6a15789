// The pure parts of the Qt layer: skin packages and cookie lines.
#include <gtest/gtest.h>

#include <QDateTime>

#include "platform/qt/cookie_lines.h"
#include "platform/qt/skin.h"

namespace xl {
namespace {

TEST(SkinPackage, RoundTripAndBrokenPackages) {
    const std::string sheet = "QPushButton { color: #e6e6e6; } /* 按钮 */";
    // Stored and compressed packages have to give back the same sheet, including its non-ASCII
    // comment.
    for (const bool compress : {false, true}) {
        const Bytes package = skin::MakePackage(sheet, compress);
        EXPECT_EQ(package.substr(0, 4), ".SHE");
        EXPECT_EQ(skin::ReadPackage(package), sheet);
        // Any cut, a wrong magic or a wrong length is refused, never half read.
        EXPECT_FALSE(skin::ReadPackage(package.substr(0, package.size() - 1)));
        EXPECT_FALSE(skin::ReadPackage("XSHE" + package.substr(4)));
        EXPECT_FALSE(skin::ReadPackage(package + "x"));
    }
    // The header counts 8 bytes, which matches the four size bytes plus "abcd", so the length
    // check passes. What must be refused is the unpacked size 0x7fffffff claimed inside.
    const Bytes huge_claim =
        std::string(".SHE\x01\x00\x00\x00\x08", 9) + "\x7f\xff\xff\xff" + "abcd";
    EXPECT_FALSE(skin::ReadPackage(huge_claim)) << "no allocation for a claimed 2 GiB sheet";
    // Magic and length fit this input, which leaves the byte 2 after the magic as the reason to
    // refuse it.
    EXPECT_FALSE(skin::ReadPackage(std::string(".SHE\x02\x00\x00\x00\x00", 9)));
    EXPECT_FALSE(skin::ReadPackage(""));
}

TEST(CookieLines, EngineCookiesBecomeNetscapeLines) {
    QNetworkCookie session("sid", "abc");
    session.setDomain("127.0.0.1");
    session.setPath("/");
    // A domain without a leading dot gives FALSE in the second field, and a session cookie has the
    // expiry 0.
    EXPECT_EQ(qt::ToNetscapeLine(session), "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc");

    QNetworkCookie lasting("u", "1");
    lasting.setDomain(".example.test");
    lasting.setPath("/acc");
    lasting.setSecure(true);
    lasting.setHttpOnly(true);
    lasting.setExpirationDate(QDateTime::fromSecsSinceEpoch(2000000000));
    // The leading dot gives TRUE, and HttpOnly, which has no field of its own, becomes a prefix of
    // the domain.
    EXPECT_EQ(qt::ToNetscapeLine(lasting),
              "#HttpOnly_.example.test\tTRUE\t/acc\tTRUE\t2000000000\tu\t1");
}

TEST(CookieLines, NetscapeLinesBecomeEngineCookies) {
    const auto host_only = qt::FromNetscapeLine("127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc\r\n");
    ASSERT_TRUE(host_only);
    EXPECT_EQ(host_only->cookie.name(), "sid");
    EXPECT_EQ(host_only->cookie.value(), "abc");
    // FALSE in the second field makes the cookie host-only: its domain stays empty and the host is
    // kept in origin alone.
    EXPECT_TRUE(host_only->cookie.domain().isEmpty());
    EXPECT_TRUE(host_only->cookie.isSessionCookie());
    EXPECT_EQ(host_only->origin, QUrl("http://127.0.0.1/"));

    const auto domain =
        qt::FromNetscapeLine("#HttpOnly_.example.test\tTRUE\t/a\tTRUE\t2000000000\tu\t1");
    ASSERT_TRUE(domain);
    EXPECT_EQ(domain->cookie.domain(), ".example.test");
    EXPECT_TRUE(domain->cookie.isHttpOnly());
    EXPECT_TRUE(domain->cookie.isSecure());
    EXPECT_EQ(domain->cookie.expirationDate().toSecsSinceEpoch(), 2000000000);
    // The secure field selects https, the leading dot is dropped, and the cookie's path /a is not
    // carried into the origin.
    EXPECT_EQ(domain->origin, QUrl("https://example.test/"));

    // The last entry has all seven fields but an empty domain; the second starts with "#" yet
    // lacks the HttpOnly_ prefix.
    for (const char* junk :
         {"", "# Netscape HTTP Cookie File", "a\tb\tc", "\tFALSE\t/\tFALSE\t0\tn\tv"}) {
        EXPECT_FALSE(qt::FromNetscapeLine(junk)) << junk;
    }
}

}  // namespace
}  // namespace xl
