#include "cloud/media/subtitles/hanzi_tally.h"

#include <bitset>
#include <cstdint>

namespace xl::cloud {
namespace {

// The commonest characters of written and spoken Chinese, roughly by frequency, and then the
// traditional forms of those that differ. Subtitle groups write traditional text in GBK as well
// as in Big5, so one set serves every decoding.
constexpr std::string_view kSimplified =
    "的一是不了人我在有他这个们中来上大为和国地到以说时要就出会可也你对生能而子那得于着下自之"
    "年过发后作里用道行所然家种事成方多经么去法学如都同现当没动面起看定天分还进好小部其些主样"
    "理心她本前开但因只从想实日意无力它与长把机十民第公此已工使情明性知全三又关点正业外将两高"
    "间由问很最重并物手应向头文体相见被利什二等产或新己制身果加月话合回特代内信表化老给世位次"
    "度门任常先海通教儿原东声提立及比员名真论处走各入几口认条平系气题活更别打女变四神总何电数"
    "安少报才结反受目太量再感建务做接必场件计管期直资命山金指许区保至形便空决展马司五基眼书非"
    "则听白却界达光放强即像难且权思王象完设色路记品住告类求据程北边死张该交规万取拉望觉领共确"
    "传师观清今切让识候带导争运笑飞风步改收根干造言联持组每车亲极快办往元近失转夫令准始怎呢"
    "存未远叫单爱流备连调深算百需价花华城级整离况请际约示复病息似火断满视消越照须九写八吗包早"
    "找吧吃图念六首医号尽另考随选红响虽希古房半节某黑足七孩够音跟站留讲终答紧绝奇母故害双杀"
    "父友诉止细愿千男钱破热帮倒坐限脸刻乐刚怕苦假久错晚试拿谁若哪送急血惊伤待喜食险夜初欢您"
    "停冷静痛差妈读啊买养乱怪穿背脚坏哥弟姐换慢忙亮早掉睡梦谢朋呀哦嗯喂嘛啦咱吓饭酒玩聊";

constexpr std::string_view kTraditional =
    "這個們國來為說時會對過發後裡麼學經現當沒動還進樣開實長兩問間關點業將應頭見與無從體機"
    "電話給數報結變總認條門邊讓請誰嗎錢愛媽兒東馬車樂聽難寫買賣謝帶離氣題員論處萬遠親覺盡歲"
    "歡幫該談講記許訴識讀語計設試調連運選達陽隊際張強歸級紅終絕統繼續網羅畫華單衛歷壓參雙號"
    "響團圖場壞塊聲備復奪婦孫寧寶審導層島師幹廣應慶異徹憶態懷惡驚慣戰執擔擁擇揮換據斷舊顯術"
    "權殺雜極構槍標樹樓歐畢漢滿滅燈靈熱爺獨環療盤監確禮種稱穩窮筆簡類緊約紀線練組細織職聯腦"
    "腳臉節蘇藥獲雖補裝觀規視討訓議證評詞詩誤負貴費資趕轉輪軟輕較輛遺郵針鐘鐵銀錯閃閉閒鬧陣"
    "陸陳險隨隱頁頂項順須顧領顏風飛飯餓館駕驗魚鳥雞齊龍麼啊睡夢飯喝";

constexpr char32_t kFirst = 0x4E00;  // the CJK Unified Ideographs block, where all of them stand
constexpr char32_t kLast = 0x9FFF;

using HanziSet = std::bitset<kLast - kFirst + 1>;

// The three-byte UTF-8 sequence at s[i] as a code point, or 0 when none starts there.
char32_t ThreeByteAt(std::string_view s, size_t i) {
    if (i + 2 >= s.size()) return 0;
    const auto b0 = static_cast<unsigned char>(s[i]);
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    const auto b2 = static_cast<unsigned char>(s[i + 2]);
    if ((b0 & 0xF0) != 0xE0 || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
    return static_cast<char32_t>((b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
}

void AddAll(HanziSet& set, std::string_view utf8) {
    for (size_t i = 0; i < utf8.size(); i += 3) set.set(ThreeByteAt(utf8, i) - kFirst);
}

const HanziSet& CommonSet() {
    static const HanziSet set = [] {
        HanziSet s;
        AddAll(s, kSimplified);
        AddAll(s, kTraditional);
        return s;
    }();
    return set;
}

}  // namespace

HanziTally TallyHanzi(std::string_view utf8) {
    const HanziSet& set = CommonSet();
    HanziTally tally;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // Every ideograph of the block starts with E4..E9, every private-use character with EE or
        // EF; continuation bytes never do.
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0xE4 || lead > 0xEF) continue;
        const char32_t cp = ThreeByteAt(utf8, i);
        if (cp == 0) continue;
        if (cp >= kFirst && cp <= kLast && set.test(cp - kFirst)) ++tally.common;
        if (cp >= 0xE000 && cp <= 0xF8FF) ++tally.private_use;
        i += 2;
    }
    return tally;
}

}  // namespace xl::cloud
