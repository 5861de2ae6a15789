// The default data files, line by line against the menu's published layout.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/default_menu.h"
#include "app/menu_text.h"
#include "platform/ansi_literal.h"
#include "platform/codepage.h"
#include "testkit/temp_dir.h"
#include "xl/endpoints.h"

namespace xl {
namespace {

// Splits at CR LF and keeps what follows the last one as a line of its own, so "a\r\n" gives "a"
// and an empty line, and an empty text gives one empty line.
std::vector<Text> Lines(const Text& text) {
    std::vector<Text> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != Text::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// The layout: O top, H heavy and B light dividers, C bottom, numbers the entries E1..E68.
const char* const kLayout[] = {
    "O 1 C",
    "O 2 H 3 H 4 B 5 B 6 B 7 B 8 B 9 B 10 B 11 B 12 B 13 B 14 B 15 B 16 B 17 B 18 B 19 H 20 B 21 C",
    "O 22 B 23 B 24 B 25 B 26 B 27 B 28 B 29 B 30 B 31 B 32 B 33 B 34 B 35 C",
    "O 36 B 37 B 38 B 39 B 40 B 41 B 42 B 43 B 44 B 45 B 46 C",
    "O 47 H 48 B 49 B 50 B 51 B 52 B 53 B 54 B 55 B 56 B 57 B 58 C",
    "O 59 B 60 B 61 B 62 B 63 B 64 B 65 C",
    "O 66 B 67 B 68 C",
};

// One expected entry line, its last four fields joined by ★ in this order. The strings are UTF-8
// here and go through Ansi before they are compared.
struct Relative {
    int entry;
    const char* label;
    const char* target;
    const char* kind;
    const char* destination;
};
// These 34 entries and the 34 in kOutside share the numbers 1 to 68 without overlap. The target of
// entry 2 is a single blank, not an empty field.
const Relative kRelative[] = {
    {2, "┃    播 放 记 录   ┃", " ", "jl", "首页"},
    {3, "┃    电 影 看 看   ┃", "ymsy.html", "so", "蜂鸟电视"},
    {4, "┃      连续剧      ┃", "html/rjlb/25_1.html", "dy", "首页"},
    {5, "┃      国产剧      ┃", "html/rjlb/8_1.html", "dy", "首页"},
    {6, "┃      港台剧      ┃", "html/rjlb/9_1.html", "dy", "首页"},
    {7, "┃      日韩剧      ┃", "html/rjlb/10_1.html", "dy", "首页"},
    {8, "┃      欧美剧      ┃", "html/rjlb/11_1.html", "dy", "首页"},
    {9, "┃      动作片      ┃", "html/rjlb/1_1.html", "dy", "首页"},
    {10, "┃      科幻片      ┃", "html/rjlb/2_1.html", "dy", "首页"},
    {11, "┃      战争片      ┃", "html/rjlb/3_1.html", "dy", "首页"},
    {12, "┃      爱情片      ┃", "html/rjlb/4_1.html", "dy", "首页"},
    {13, "┃      喜剧片      ┃", "html/rjlb/5_1.html", "dy", "首页"},
    {14, "┃      剧情片      ┃", "html/rjlb/6_1.html", "dy", "首页"},
    {15, "┃      恐怖片      ┃", "html/rjlb/7_1.html", "dy", "首页"},
    {16, "┃      综艺片      ┃", "html/rjlb/12_1.html", "dy", "首页"},
    {17, "┃      动漫片      ┃", "html/rjlb/13_1.html", "dy", "首页"},
    {18, "┃      纪实类      ┃", "html/rjlb/16_1.html", "dy", "首页"},
    {19, "┃      高清片      ┃", "html/rjlb/44_1.html", "dy", "首页"},
    {20, "┃  站长推荐电视剧  ┃", "rjtopic/?js7_1.html", "dy", "首页"},
    {21, "┃  站长推荐 电 影  ┃", "rjtopic/?js8_1.html", "dy", "首页"},
    {23, "┃ 迅雷 快传资源搜索┃", "kc.html", "so", "蜂鸟电视"},
    {24, "┃ 星   澜   视   频┃", "Player/index1.html", "so", "蜂鸟电视"},
    {35, "┃ PP   TV   视   频┃", "v6/pptvlb.htm", "dy", "首页"},
    {36, "┃    电 视 直 播   ┃", "v6/fzlm.asp", "dy", "首页"},
    {37, "┃  中国 网络 电视  ┃", "v6/cctvx/cctvzbhb.html", "so", "蜂鸟电视"},
    {38, "┃  电视 30日 回看  ┃", "v6/cctvx/cntvdb.html", "so", "蜂鸟电视"},
    {45, "┃  门户 网络 直播  ┃", "v6/mhzblb.html", "dy", "首页"},
    {47, "┃  音 乐    电 台  ┃", "web/dj.htm", "pp", "蜂鸟电视"},
    {48, "┃  星 澜    迪 高  ┃", "web/dj.htm", "pp", "蜂鸟电视"},
    {50, "┃  酷 我    音 乐  ┃", "v6/kuwo.html", "so", "蜂鸟电视"},
    {51, "┃  酷 狗    音 乐  ┃", "web/kugou.html", "pp", "蜂鸟电视"},
    {52, "┃  星 澜    音 乐  ┃", "web/930.htm", "pp", "蜂鸟电视"},
    {55, "┃  M T V    欣 赏  ┃", "v6/yyt.html", "so", "蜂鸟电视"},
    {66, "┃  留☆言☆求☆片  ┃", "rjbook.asp", "so", "蜂鸟电视"},
};

// The labels of the outside entries, in menu order.
const std::pair<int, const char*> kOutside[] = {
    {1, "┃ 赞助星澜送VIP软件┃"},  {22, "┃ 星   澜  云 点 播┃"}, {25, "┃ 搜   狐   视   频┃"},
    {26, "┃ 奇   艺   视   频┃"}, {27, "┃ 迅   雷   视   频┃"}, {28, "┃ 优   酷   视   频┃"},
    {29, "┃ 土   豆   视   频┃"}, {30, "┃ 酷   六   视   频┃"}, {31, "┃ 腾   讯   视   频┃"},
    {32, "┃ 酷   米   视   频┃"}, {33, "┃ 凤   凰   视   频┃"}, {34, "┃ 乐   视   视   频┃"},
    {39, "┃  悠悠 网络 直播  ┃"}, {40, "┃  天天 网络 直播  ┃"}, {41, "┃  聚合 网络 直播  ┃"},
    {42, "┃  聚合 网络 直播  ┃"}, {43, "┃  好软 网络 直播  ┃"}, {44, "┃  高清 网络 直播  ┃"},
    {46, "┃    节 目 预 告   ┃"}, {49, "┃  酷 我    迪 高  ┃"}, {53, "┃  一 听    音 乐  ┃"},
    {54, "┃  虾 米    音 乐  ┃"}, {56, "┃  Q  Q     音 乐  ┃"}, {57, "┃  广 播    电 台  ┃"},
    {58, "┃  广 播    电 台  ┃"}, {59, "┃  小 说    阅 读  ┃"}, {60, "┃  有 声    小 说  ┃"},
    {61, "┃  股 市    查 询  ┃"}, {62, "┃  P  S     制 图  ┃"}, {63, "┃  美 图    秀 秀  ┃"},
    {64, "┃  zcom   电子杂志 ┃"}, {65, "┃  J  J    斗地主  ┃"}, {67, "┃  在☆线☆客☆服  ┃"},
    {68, "┃ 资 助 星 澜 计 划┃"},
};

// Frame lines have the same four fields as entries, with "0" as the target.
Text FrameLine(const char* label) {
    return Ansi(std::string(label) + "★0★dy★首页");
}

// Builds the expected entry lines by number from the two tables, then walks kLayout and the
// generated text in step, one token to one line. A changed label, target or order shows up at the
// line where it happens.
TEST(DefaultMenu, LineByLineAsPublished) {
    std::map<int, Text> expected_entries;
    for (const auto& r : kRelative)
        expected_entries[r.entry] =
            Ansi(std::string(r.label) + "★" + r.target + "★" + r.kind + "★" + r.destination);
    // The two lists are paired by position, not by entry number: kOutside[1] is entry 22 and takes
    // OutsidePages[1]. A different length would shift the pairs or read past the end, so the test
    // stops here.
    ASSERT_EQ(std::size(kOutside), std::size(endpoints::OutsidePages));
    for (size_t i = 0; i < std::size(kOutside); ++i)
        expected_entries[kOutside[i].first] = Ansi(std::string(kOutside[i].second) + "★") +
                                              endpoints::OutsidePages[i] + Ansi("★ ★蜂鸟电视");
    // A number used twice would overwrite its earlier line in the map and leave fewer than 68.
    ASSERT_EQ(expected_entries.size(), 68u);

    const Text text = DefaultMenuText();
    // A line end after the last line would make Lines return one more, empty, line.
    EXPECT_FALSE(text.ends_with("\r\n"));
    const std::vector<Text> lines = Lines(text);
    // 68 entries and 75 frame lines: seven groups have a top and a bottom each (14), and dividers
    // stand between the entries of a group (68 - 7 = 61).
    ASSERT_EQ(lines.size(), 143u);
    size_t at = 0;
    for (const char* group : kLayout) {
        std::istringstream tokens(group);
        for (std::string token; tokens >> token; ++at) {
            ASSERT_LT(at, lines.size());
            const Text& line = lines[at];
            if (token == "O") {
                EXPECT_EQ(line, FrameLine("┏━━━━━━━━━┓")) << at;
            } else if (token == "H") {
                EXPECT_EQ(line, FrameLine("┣━━━━━━━━━┫")) << at;
            } else if (token == "B") {
                EXPECT_EQ(line, FrameLine("┠┈┈┈┈┈┈┈┈┈┨")) << at;
            } else if (token == "C") {
                EXPECT_EQ(line, FrameLine("┗━━━━━━━━━┛")) << at;
            } else {
                // Any token that is not one of the four letters must be a number, since stoi
                // throws on other text.
                EXPECT_EQ(line, expected_entries[std::stoi(token)]) << "E" << token;
            }
        }
    }
    // The layout has to use up the whole text; a group missing from kLayout would otherwise leave
    // lines unchecked.
    EXPECT_EQ(at, 143u);
    // Labels are measured in CP936 bytes, where the box signs and Chinese characters take two
    // each. The label of entry 4 has 2 + 6 + 6 + 6 + 2 = 22, and a frame line has 11 signs of two
    // bytes, so the right edges line up.
    for (const MenuEntry& e : ParseMenuText(text)) EXPECT_EQ(e.label.size(), 22u) << e.target;
}

TEST(DefaultMenu, PlayRecordDataAndFilesWrittenOnlyWhenMissing) {
    // Three ★ at two bytes, the two blanks and the "0" at one each, and four bytes for the last
    // field: 6 + 3 + 4 = 13.
    EXPECT_EQ(DefaultPlayRecordText(), Ansi(" ★0★ ★首页"));
    EXPECT_EQ(DefaultPlayRecordText().size(), 13u);
    testkit::TempDir dir;
    WriteDefaultDataFiles(dir.str());
    EXPECT_EQ(dir.Read("http"), DefaultMenuText());
    EXPECT_EQ(dir.Read("bfjl"), DefaultPlayRecordText());
    // A second start leaves what is there, whatever it holds.
    dir.Write("http", "mine");
    // An empty file is the edge case: it is there, so it must stay empty and not be filled with
    // the default record.
    dir.Write("bfjl", "");
    WriteDefaultDataFiles(dir.str());
    EXPECT_EQ(dir.Read("http"), "mine");
    EXPECT_EQ(dir.Read("bfjl"), "");
}

}  // namespace
}  // namespace xl
