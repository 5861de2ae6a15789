/*
 * Builds the built-in side menu and the blank play record as CP936 text, and writes each to the
 * program folder when its file is absent. Two constant tables drive the menu: one lists the
 * entries in order, the other cuts that list into framed groups and says which divider follows
 * each entry. Entries and frames alike become star-separated records of label, target, kind and
 * destination, the form ParseMenuText splits and DecideMenuClick acts on. The groups refer to
 * entries by position, so the two tables must be changed together.
 */
#include "app/default_menu.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/ansi_literal.h"
#include "platform/atomic_file.h"
#include "xl/endpoints.h"

namespace xl {
namespace {

// One clickable menu line. The label and destination are converted by Line, while target and kind
// are copied byte for byte, so those two must already be in the file's encoding.
struct Entry {
    const char* label;  // UTF-8 here, CP936 in the file
    // Either a complete address or a path that DecideMenuClick puts behind a site base; kind and
    // destination decide which, so the three must fit together.
    const char* target;
    // With destination "蜂鸟电视", "so" puts the search base before target, "pp" the menu base, and a
    // blank opens target as it stands. With "首页", "dy" downloads search base plus target as the
    // next menu and "jl" shows the play records, whatever the target.
    const char* kind;
    // Compared before kind when the entry is clicked, so the same kind can act differently under
    // another destination.
    const char* destination;
};

// E1 to E68 in menu order.
constexpr Entry kEntries[] = {
    {"┃ 赞助星澜送VIP软件┃", endpoints::SponsorVipPage, " ", "蜂鸟电视"},     // E1
    {"┃    播 放 记 录   ┃", " ", "jl", "首页"},                              // E2
    {"┃    电 影 看 看   ┃", "ymsy.html", "so", "蜂鸟电视"},                  // E3
    {"┃      连续剧      ┃", "html/rjlb/25_1.html", "dy", "首页"},            // E4
    {"┃      国产剧      ┃", "html/rjlb/8_1.html", "dy", "首页"},             // E5
    {"┃      港台剧      ┃", "html/rjlb/9_1.html", "dy", "首页"},             // E6
    {"┃      日韩剧      ┃", "html/rjlb/10_1.html", "dy", "首页"},            // E7
    {"┃      欧美剧      ┃", "html/rjlb/11_1.html", "dy", "首页"},            // E8
    {"┃      动作片      ┃", "html/rjlb/1_1.html", "dy", "首页"},             // E9
    {"┃      科幻片      ┃", "html/rjlb/2_1.html", "dy", "首页"},             // E10
    {"┃      战争片      ┃", "html/rjlb/3_1.html", "dy", "首页"},             // E11
    {"┃      爱情片      ┃", "html/rjlb/4_1.html", "dy", "首页"},             // E12
    {"┃      喜剧片      ┃", "html/rjlb/5_1.html", "dy", "首页"},             // E13
    {"┃      剧情片      ┃", "html/rjlb/6_1.html", "dy", "首页"},             // E14
    {"┃      恐怖片      ┃", "html/rjlb/7_1.html", "dy", "首页"},             // E15
    {"┃      综艺片      ┃", "html/rjlb/12_1.html", "dy", "首页"},            // E16
    {"┃      动漫片      ┃", "html/rjlb/13_1.html", "dy", "首页"},            // E17
    {"┃      纪实类      ┃", "html/rjlb/16_1.html", "dy", "首页"},            // E18
    {"┃      高清片      ┃", "html/rjlb/44_1.html", "dy", "首页"},            // E19
    {"┃  站长推荐电视剧  ┃", "rjtopic/?js7_1.html", "dy", "首页"},            // E20
    {"┃  站长推荐 电 影  ┃", "rjtopic/?js8_1.html", "dy", "首页"},            // E21
    {"┃ 星   澜  云 点 播┃", endpoints::XinglanVodPage, " ", "蜂鸟电视"},     // E22
    {"┃ 迅雷 快传资源搜索┃", "kc.html", "so", "蜂鸟电视"},                    // E23
    {"┃ 星   澜   视   频┃", "Player/index1.html", "so", "蜂鸟电视"},         // E24
    {"┃ 搜   狐   视   频┃", endpoints::SohuVideoPage, " ", "蜂鸟电视"},      // E25
    {"┃ 奇   艺   视   频┃", endpoints::QiyiVideoPage, " ", "蜂鸟电视"},      // E26
    {"┃ 迅   雷   视   频┃", endpoints::XunleiVideoPage, " ", "蜂鸟电视"},    // E27
    {"┃ 优   酷   视   频┃", endpoints::YoukuVideoPage, " ", "蜂鸟电视"},     // E28
    {"┃ 土   豆   视   频┃", endpoints::TudouVideoPage, " ", "蜂鸟电视"},     // E29
    {"┃ 酷   六   视   频┃", endpoints::Ku6VideoPage, " ", "蜂鸟电视"},       // E30
    {"┃ 腾   讯   视   频┃", endpoints::TencentVideoPage, " ", "蜂鸟电视"},   // E31
    {"┃ 酷   米   视   频┃", endpoints::KumiVideoPage, " ", "蜂鸟电视"},      // E32
    {"┃ 凤   凰   视   频┃", endpoints::IfengVideoPage, " ", "蜂鸟电视"},     // E33
    {"┃ 乐   视   视   频┃", endpoints::LetvVideoPage, " ", "蜂鸟电视"},      // E34
    {"┃ PP   TV   视   频┃", "v6/pptvlb.htm", "dy", "首页"},                  // E35
    {"┃    电 视 直 播   ┃", "v6/fzlm.asp", "dy", "首页"},                    // E36
    {"┃  中国 网络 电视  ┃", "v6/cctvx/cctvzbhb.html", "so", "蜂鸟电视"},     // E37
    {"┃  电视 30日 回看  ┃", "v6/cctvx/cntvdb.html", "so", "蜂鸟电视"},       // E38
    {"┃  悠悠 网络 直播  ┃", endpoints::YoyoLivePage, " ", "蜂鸟电视"},       // E39
    {"┃  天天 网络 直播  ┃", endpoints::TiantianLivePage, " ", "蜂鸟电视"},   // E40
    {"┃  聚合 网络 直播  ┃", endpoints::JuheLivePage, " ", "蜂鸟电视"},       // E41
    {"┃  聚合 网络 直播  ┃", endpoints::JuheLive2Page, " ", "蜂鸟电视"},      // E42
    {"┃  好软 网络 直播  ┃", endpoints::HaoruanLivePage, " ", "蜂鸟电视"},    // E43
    {"┃  高清 网络 直播  ┃", endpoints::HdLivePage, " ", "蜂鸟电视"},         // E44
    {"┃  门户 网络 直播  ┃", "v6/mhzblb.html", "dy", "首页"},                 // E45
    {"┃    节 目 预 告   ┃", endpoints::TvGuidePage, " ", "蜂鸟电视"},        // E46
    {"┃  音 乐    电 台  ┃", "web/dj.htm", "pp", "蜂鸟电视"},                 // E47
    {"┃  星 澜    迪 高  ┃", "web/dj.htm", "pp", "蜂鸟电视"},                 // E48
    {"┃  酷 我    迪 高  ┃", endpoints::KuwoDiscoPage, " ", "蜂鸟电视"},      // E49
    {"┃  酷 我    音 乐  ┃", "v6/kuwo.html", "so", "蜂鸟电视"},               // E50
    {"┃  酷 狗    音 乐  ┃", "web/kugou.html", "pp", "蜂鸟电视"},             // E51
    {"┃  星 澜    音 乐  ┃", "web/930.htm", "pp", "蜂鸟电视"},                // E52
    {"┃  一 听    音 乐  ┃", endpoints::YitingMusicPage, " ", "蜂鸟电视"},    // E53
    {"┃  虾 米    音 乐  ┃", endpoints::XiamiMusicPage, " ", "蜂鸟电视"},     // E54
    {"┃  M T V    欣 赏  ┃", "v6/yyt.html", "so", "蜂鸟电视"},                // E55
    {"┃  Q  Q     音 乐  ┃", endpoints::QqMusicPage, " ", "蜂鸟电视"},        // E56
    {"┃  广 播    电 台  ┃", endpoints::RadioPage, " ", "蜂鸟电视"},          // E57
    {"┃  广 播    电 台  ┃", endpoints::Radio2Page, " ", "蜂鸟电视"},         // E58
    {"┃  小 说    阅 读  ┃", endpoints::NovelsPage, " ", "蜂鸟电视"},         // E59
    {"┃  有 声    小 说  ┃", endpoints::AudioNovelsPage, " ", "蜂鸟电视"},    // E60
    {"┃  股 市    查 询  ┃", endpoints::StocksPage, " ", "蜂鸟电视"},         // E61
    {"┃  P  S     制 图  ┃", endpoints::PsDrawingPage, " ", "蜂鸟电视"},      // E62
    {"┃  美 图    秀 秀  ┃", endpoints::MeituPage, " ", "蜂鸟电视"},          // E63
    {"┃  zcom   电子杂志 ┃", endpoints::ZcomMagazinesPage, " ", "蜂鸟电视"},  // E64
    {"┃  J  J    斗地主  ┃", endpoints::JjDoudizhuPage, " ", "蜂鸟电视"},     // E65
    {"┃  留☆言☆求☆片  ┃", "rjbook.asp", "so", "蜂鸟电视"},                    // E66
    {"┃  在☆线☆客☆服  ┃", endpoints::SupportPage, " ", "蜂鸟电视"},           // E67
    {"┃ 资 助 星 澜 计 划┃", endpoints::SponsorPlanPage, " ", "蜂鸟电视"},    // E68
};

// Each group: its first and last entry (1-based) and the divider after each entry but the
// last: H heavy, B light.
struct Group {
    // Positions count from 1 like the E numbers, so inserting an entry shifts the bounds of its
    // own group and of every later one.
    int first;
    int last;
    // Must hold exactly last - first characters, because DefaultMenuText indexes it without a
    // range check; a group of one entry has none.
    std::string_view dividers;
};
// Together the groups cover entries 1 to 68 without gap or overlap. A group of n entries takes 2n
// + 1 lines (n entries, n - 1 dividers, top and bottom), which gives 2 * 68 + 7 = 143 lines in
// all.
constexpr Group kGroups[] = {
    {1, 1, ""},
    {2, 21, "HHBBBBBBBBBBBBBBBHB"},
    {22, 35, "BBBBBBBBBBBBB"},
    {36, 46, "BBBBBBBBBB"},
    {47, 58, "HBBBBBBBBBB"},
    {59, 65, "BBBBBB"},
    {66, 68, "BB"},
};

// Each frame string is 11 characters, two bytes each in CP936, so it matches the 22 bytes of the
// entry labels and the borders line up.
constexpr const char* kTop = "┏━━━━━━━━━┓";
constexpr const char* kHeavy = "┣━━━━━━━━━┫";
constexpr const char* kLight = "┠┈┈┈┈┈┈┈┈┈┨";
constexpr const char* kBottom = "┗━━━━━━━━━┛";

// Joins the four fields in the order ParseMenuText reads them back. No field may contain "★"
// itself, or the fields after it would shift.
Text Line(const char* label, const char* target, const char* kind, const char* destination) {
    return Ansi(label) + Ansi("★") + target + Ansi("★") + kind + Ansi("★") + Ansi(destination);
}

// Frame lines do nothing: target "0", kind "dy", destination "首页".
Text FrameLine(const char* label) {
    // It is the target "0" that makes the line inert: HomeEntry tests it before the kind, and "dy"
    // with any other target would start a download.
    return Line(label, "0", "dy", "首页");
}

}  // namespace

Text DefaultMenuText() {
    std::vector<Text> lines;
    for (const Group& g : kGroups) {
        lines.push_back(FrameLine(kTop));
        for (int e = g.first; e <= g.last; ++e) {
            // The table is indexed from 0 and the groups from 1, hence the - 1.
            const Entry& entry = kEntries[e - 1];
            lines.push_back(Line(entry.label, entry.target, entry.kind, entry.destination));
            // The last entry is followed by the bottom frame instead of a divider. In the group 47
            // to 58, entry 47 reads dividers[0], 'H', and gets the heavy line; entry 48 reads
            // dividers[1], 'B', and gets the light one.
            if (e < g.last)
                lines.push_back(FrameLine(g.dividers[e - g.first] == 'H' ? kHeavy : kLight));
        }
        lines.push_back(FrameLine(kBottom));
    }
    Text text;
    // The line break goes before each line but the first, so none is left at the end.
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    return text;
}

Text DefaultPlayRecordText() {
    // InsertPlayRecord adds nothing when its file is missing, so this line gives it a file to
    // start from. New records go in front and end with a line break, which keeps this one last.
    return Ansi(" ★0★ ★首页");
}

void WriteDefaultDataFiles(const std::string& program_dir) {
    // A file that is present is kept whatever it holds, even if empty, so a change to the tables
    // above does not reach a folder that already has its "http" file.
    const auto write_missing = [&program_dir](const char* name, const Text& content) {
        const std::string path = program_dir + "/" + name;
        // Taking an error_code makes a failed lookup return false instead of throwing.
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) [[maybe_unused]]
            const bool written = WriteFileAtomic(path, content);
    };
    write_missing("http", DefaultMenuText());
    write_missing("bfjl", DefaultPlayRecordText());
}

}  // namespace xl
