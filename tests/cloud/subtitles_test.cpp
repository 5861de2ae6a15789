// Subtitle files beside a video: their charsets, SRT and ASS to WebVTT (checked against ffmpeg's
// own conversion), and which files of a torrent are the subtitles of a video.
#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cloud/media/subtitles/sidecar.h"
#include "cloud/media/subtitles/subtitle_charset.h"
#include "cloud/media/subtitles/webvtt.h"
#include "platform/codepage.h"
#include "testkit/spawn.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace xl::cloud::testing {
namespace {

using namespace std::chrono_literals;

// utf8 in charset, by glibc iconv; fails the test when iconv cannot.
std::string Encode(std::string_view utf8, const char* charset) {
    // gtest's fatal assertions need a function that returns void, so this helper records a failure
    // with EXPECT_NE and then leaves by hand; calling iconv with the failed descriptor would be an
    // error.
    const iconv_t cd = iconv_open(charset, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // Four bytes of output for each byte of input, plus some slack, is more than the charsets used
    // here need: ASCII doubles in UTF-16, and Chinese goes from three bytes in UTF-8 to two, or
    // four in GB18030. One iconv call is therefore enough, with no loop for a full buffer.
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    const size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    EXPECT_NE(rc, static_cast<size_t>(-1)) << charset << " errno " << errno;
    iconv_close(cd);
    // iconv lowers dst_left as it writes, so the difference is the number of bytes produced. The
    // result may hold NUL bytes, as ASCII in UTF-16 does, and must be kept as a std::string with
    // its length. UTF-16LE and UTF-16BE name the byte order, so iconv writes no mark; callers that
    // want one put it in front.
    out.resize(out.size() - dst_left);
    return out;
}

// Valid UTF-8 survives the trip through UTF-16 unchanged; each bad byte would become U+FFFD.
bool IsValidUtf8(const std::string& s) {
    return codepage::Utf16ToUtf8(codepage::Utf8ToUtf16(s)) == s;
}

// ---- charsets ----

constexpr std::string_view kSimplified =
    "1\n00:00:01,000 --> 00:00:03,000\n我们今天晚上去哪里吃饭？\n\n"
    "2\n00:00:03,500 --> 00:00:05,000\n你说什么？我没听清楚。\n";
// The same two cues in traditional characters. GBK can write these as well as Big5 can, so the
// tests encode this one text both ways, and a detector cannot settle the charset from the script
// alone.
constexpr std::string_view kTraditional =
    "1\n00:00:01,000 --> 00:00:03,000\n我們今天晚上去哪裡吃飯？\n\n"
    "2\n00:00:03,500 --> 00:00:05,000\n你說什麼？我沒聽清楚。\n";
// Short lines are the hard case: few characters to judge by.
constexpr std::string_view kShortSimplified = "好的，谢谢你。";
// Seven characters, so 14 bytes of Big5 are all the detector gets to judge by.
constexpr std::string_view kShortTraditional = "好的，謝謝你。";
// An ASS header is long ASCII with little Chinese after it.
constexpr std::string_view kAssTraditional =
    "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Style, Name, "
    "MarginL, MarginR, MarginV, Effect, Text\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,"
    "{\\an8}他們說這裡沒有人\n";
// 𠮷 is beyond GBK: GB18030 writes it in four bytes.
constexpr std::string_view kFourByte = "这是𠮷野家的牛肉饭，我们一起去吃吧。";

// One input file, built as mark followed by text in encoding, and the charset the decoder must
// report for it. Files written as GBK expect kGb18030, because GB18030 extends GBK and reads the
// same bytes alike.
struct CharsetCase {
    const char* name;
    std::string_view text;
    const char* encoding;   // for iconv; nullptr for the UTF-8 text itself
    std::string_view mark;  // put before the encoded bytes
    SubtitleCharset expected;
};

TEST(SubtitleCharset, DetectsAndConvertsEachKindOfFile) {
    const CharsetCase cases[] = {
        {"utf8", kSimplified, nullptr, "", SubtitleCharset::kUtf8},
        {"utf8 bom", kTraditional, nullptr, "\xEF\xBB\xBF", SubtitleCharset::kUtf8},
        {"utf16le bom", kSimplified, "UTF-16LE", "\xFF\xFE", SubtitleCharset::kUtf16Le},
        {"utf16be bom", kTraditional, "UTF-16BE", "\xFE\xFF", SubtitleCharset::kUtf16Be},
        {"utf16le four-byte", kFourByte, "UTF-16LE", "\xFF\xFE", SubtitleCharset::kUtf16Le},
        {"gbk simplified", kSimplified, "GBK", "", SubtitleCharset::kGb18030},
        {"gbk traditional", kTraditional, "GBK", "", SubtitleCharset::kGb18030},
        {"gbk short", kShortSimplified, "GBK", "", SubtitleCharset::kGb18030},
        {"gb18030 four-byte", kFourByte, "GB18030", "", SubtitleCharset::kGb18030},
        {"big5", kTraditional, "BIG5", "", SubtitleCharset::kBig5},
        {"big5 short", kShortTraditional, "BIG5", "", SubtitleCharset::kBig5},
        // Big5's commonest characters fall on GBK's user-defined area, private use in GB18030.
        {"big5 few strokes", "對不起，他來了", "BIG5", "", SubtitleCharset::kBig5},
        {"big5 ass", kAssTraditional, "BIG5", "", SubtitleCharset::kBig5},
        {"gbk ass", kAssTraditional, "GBK", "", SubtitleCharset::kGb18030},
    };
    // The expected text is c.text without c.mark, so a decoder that left a byte order mark in its
    // output would fail the marked cases.
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes =
            std::string(c.mark) + (c.encoding ? Encode(c.text, c.encoding) : std::string(c.text));
        const DecodedSubtitle decoded = DecodeSubtitleText(bytes);
        EXPECT_EQ(decoded.utf8, c.text);
        // Comparing the names rather than the enum values makes a mismatch print as charset names.
        EXPECT_EQ(SubtitleCharsetName(decoded.charset), SubtitleCharsetName(c.expected));
        EXPECT_EQ(SubtitleToUtf8(bytes), c.text);
    }
}

// Damage must cost one U+FFFD at the damaged place and nothing else. The first half also pins the
// detection: a rule that demanded flawless UTF-8 would hand the file to another charset and garble
// all its Chinese.
TEST(SubtitleCharset, DamagedTextKeepsWhatCanBeReadAndStaysValid) {
    const std::string text(kSimplified);
    // One stray byte in UTF-8 leaves the rest UTF-8.
    std::string stray = text;
    // 0xB0 is a continuation byte with no lead byte before it, so it can't be part of a character.
    // The expected text has U+FFFD, written EF BF BD, at the same spot.
    stray.insert(stray.find("今天"), "\xB0");
    std::string expected = text;
    expected.insert(expected.find("今天"), "\xEF\xBF\xBD");
    const DecodedSubtitle decoded = DecodeSubtitleText(stray);
    EXPECT_EQ(decoded.charset, SubtitleCharset::kUtf8);
    EXPECT_EQ(decoded.utf8, expected);

    // A GBK file cut in the middle of a character.
    const std::string gbk = Encode(kShortSimplified, "GBK");
    // The seven characters take 14 bytes in GBK. Cutting the last byte leaves six whole characters
    // and the lead byte of the full stop, which becomes a single U+FFFD.
    EXPECT_EQ(SubtitleToUtf8(gbk.substr(0, gbk.size() - 1)), "好的，谢谢你\xEF\xBF\xBD");
}

TEST(SubtitleCharset, AnyBytesGiveValidUtf8) {
    // A fixed seed gives the same noise on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::string noise(64 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    const std::string cases[] = {
        "",
        "\xFF\xFE",
        "\xFF\xFE\x41",              // odd UTF-16
        "\xFF\xFE\x00\xD8\x41\x00",  // lone high surrogate
        "\xFE\xFF\xDC\x00",          // lone low surrogate
        "\xEF\xBB\xBF\xE4\xB8",      // cut UTF-8 after its mark
        "\xED\xA0\x80 surrogate",    // a surrogate written in UTF-8
        "\xC0\xAF overlong",         // overlong
        "\x80\xFF\xFE\xFF\x81",      // no charset's
        std::string(3000, '\xFF'),   //
        "\x81\x30\x81",              // cut GB18030 four-byte form
        noise,
    };
    // Which charset is picked for such input is left open; what is checked is that the output is
    // valid UTF-8, which WebVTT requires.
    for (const std::string& bytes : cases) {
        const std::string out = SubtitleToUtf8(bytes);
        // The message shows at most the first 16 bytes, escaped, so that a failure on the noise
        // doesn't print 64 KiB.
        EXPECT_TRUE(IsValidUtf8(out)) << ::testing::PrintToString(bytes.substr(0, 16));
    }
}

// ---- WebVTT ----

struct VttCase {
    const char* name;
    // A view, not a copy: the text it points to must outlive the ExpectConversions call that reads
    // the table.
    std::string_view input;
    // nullopt means the converter must refuse the input and give no file at all, rather than a
    // WebVTT header with no cues under it.
    std::optional<std::string_view> expected;
};

// Runs one converter over a table. The converter comes in as a plain function pointer, so
// SrtToWebVtt and AssToWebVtt share the same check.
void ExpectConversions(std::optional<std::string> (*convert)(std::string_view),
                       const std::vector<VttCase>& cases) {
    for (const VttCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> vtt = convert(c.input);
        // Fatal, because the comparison below dereferences c.expected, which is known to hold a
        // value only once both sides agree. A failure here leaves this helper and skips the rest
        // of the table.
        ASSERT_EQ(vtt.has_value(), c.expected.has_value()) << vtt.value_or("(none)");
        if (vtt) {
            EXPECT_EQ(*vtt, *c.expected);
        }
    }
}

// The table fixes these rules. A fraction is decimal, so "01.5" is 500 ms and "02.25" is 250 ms.
// Hours may pass two digits. A number is an index when a timing line follows it, as the "2" after
// "first", but stays text otherwise, as the final "42". A "<" that starts no tag is escaped, as in
// "<3". Bold, italic and underline tags stay, while font tags go.
TEST(SrtToWebVtt, ConvertsTheFormsFoundInTheWild) {
    // A cue whose text is empty once its tags are gone is dropped, as with the lone font tag. A
    // single line emptied that way, as "{\an8}" above "x", must vanish too: a blank line ends a
    // cue in WebVTT, and the "x" would be cut off from its timing.
    ExpectConversions(
        SrtToWebVtt,
        {
            {"crlf, markup and escapes",
             "1\r\n00:00:01,000 --> 00:00:02,500\r\n<I>Tom</I> & <font "
             "color=\"red\">Jerry</font>\r\n"
             "{\\an8}a<b>b</b><u>c</u> <3 x > y\r\n\r\n",
             "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\n<i>Tom</i> &amp; Jerry\n"
             "a<b>b</b><u>c</u> &lt;3 x &gt; y\n"},
            {"no index, doubled blank lines, dots, lone CR, position after the end",
             "\n\n00:00:01.5 --> 00:00:02.25 X1:10 X2:20 Y1:5 Y2:9\n  one  \n\n\n\n"
             "0:02:03,004 --> 100:00:00,000\rtwo\r",
             "WEBVTT\n\n00:00:01.500 --> 00:00:02.250\none\n\n"
             "00:02:03.004 --> 100:00:00.000\ntwo\n"},
            {"no blank line before the next index",
             "1\n00:00:01,000 --> 00:00:02,000\nfirst\n2\n00:00:03,000 --> 00:00:04,000\n42\n",
             "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nfirst\n\n"
             "00:00:03.000 --> 00:00:04.000\n42\n"},
            {"malformed cues dropped with their lines",
             "1\n00:00:05,000 --> 00:00:04,000\nends first\n\n"
             "2\n00:61:00,000 --> 00:62:00,000\nminute 61\n\n"
             "3\n00:00:0x,000 --> 00:00:02,000\nletters\n"
             "4\n00:00:07,000 -> 00:00:08,000\nwrong arrow\n\n"
             "5\n00:00:09,000 --> 00:00:10,000\nkept\n\n"
             "6\n00:00:11,000 --> 00:00:12,000\n<font color=red></font>\n",
             "WEBVTT\n\n00:00:09.000 --> 00:00:10.000\nkept\n"},
            {"cues out of order are sorted, ties keep their order",
             "00:00:05,000 --> 00:00:06,000\nc\n\n00:00:01,000 --> 00:00:02,000\na\n\n"
             "00:00:01,000 --> 00:00:03,000\nb\n",
             "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\na\n\n00:00:01.000 --> 00:00:03.000\nb\n\n"
             "00:00:05.000 --> 00:00:06.000\nc\n"},
            {"a line that would end the cue in WebVTT",
             "00:00:01,000 --> 00:00:02,000\n{\\an8}\nx\n",
             "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nx\n"},
            {"empty", "", std::nullopt},
            {"text only", "hello\nworld\n", std::nullopt},
        });
}

constexpr std::string_view kAssHead =
    "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, Bold\nStyle: Default,Arial,20,&H00FFFFFF,0\n"
    "\n[Events]\n";

// The head ends with the [Events] line, so events starts straight with its Format or Dialogue
// lines.
std::string Ass(std::string_view events) {
    return std::string(kAssHead) + std::string(events);
}

TEST(AssToWebVtt, ReadsDialogueByTheFormatLine) {
    // Times here are in hundredths, so 0:00:02.05 must come out as 02.050. Text is the last field
    // and keeps its commas, as "Hello, world" shows. Override blocks vanish, \N and \n break the
    // line, \h is a blank, and what stands between {\p1} and {\p0} is a drawing, not words. An
    // unclosed brace is plain text. A cue with nothing but breaks left, a bad time or missing
    // fields is dropped.
    const std::string standard =
        Ass("Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
            "Dialogue: 0,0:00:03.00,0:00:04.50,Default,,0,0,0,,later\n"
            "Comment: 0,0:00:01.00,0:00:09.00,Default,,0,0,0,,not shown\n"
            "Dialogue: 0,0:00:01.00,0:00:02.05,Default,,0,0,0,,{\\an8\\fad(100,200)}Hello, "
            "world\\Nsecond{\\i1}line{\\i0}\\nthird\\hword & <x>\n"
            "Dialogue: 0,1:02:03.04,1:02:04.00,Default,,0,0,0,,{\\p1}m 0 0 l 100 0 100 100{\\p0}"
            "after drawing {\\pos(1,2)}\n"
            "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,{unclosed\n"
            "Dialogue: 0,0:00:07.00,0:00:08.00,Default,,0,0,0,,{\\blur2}\\N\\N\n"
            "Dialogue: 0,0:00:07.00,0:00:0x.00,Default,,0,0,0,,bad time\n"
            "Dialogue: 0,0:00:07.00\n");
    // The first Format line names neither Start nor End and must be ignored. The second puts End
    // before Start, so the times 2 s and 1 s are a valid cue from 1 s to 2 s; reading by fixed
    // position would drop it as ending before it starts.
    const std::string reordered =
        Ass("Format: Layer, Style, Name, Text\nFormat: Style, End, Start, Text\n"
            "Dialogue: Default,0:00:02.00,0:00:01.00,a,b\n");
    const std::string ssa =
        "[Script Info]\nScriptType: v4.00\n\n[Events]\n"
        "Format: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
        "Dialogue: Marked=0,0:00:01.00,0:00:02.00,*Default,NTP,0000,0000,0000,!Effect,ssa\n";
    // With no Format line the standard order of ten fields applies: nine commas come before the
    // text, and the tenth belongs to it, giving "x,y".
    const std::string no_format = "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,x,y\n";
    // The string made by Ass() inside the table is a temporary that lives until this whole call
    // ends. Moving the table into a variable of its own would leave that entry's view dangling.
    ExpectConversions(
        AssToWebVtt,
        {
            {"standard", standard,
             "WEBVTT\n\n00:00:01.000 --> 00:00:02.050\nHello, world\nsecondline\n"
             "third word &amp; &lt;x&gt;\n\n"
             "00:00:03.000 --> 00:00:04.500\nlater\n\n00:00:05.000 --> 00:00:06.000\n{unclosed\n\n"
             "01:02:03.040 --> 01:02:04.000\nafter drawing\n"},
            {"reordered fields, a bad Format line ignored", reordered,
             "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\na,b\n"},
            {"ssa", ssa, "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nssa\n"},
            {"no Format line", no_format, "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nx,y\n"},
            {"no events", Ass("Format: Layer, Start, End, Text\n"), std::nullopt},
            {"not ass", "hello", std::nullopt},
        });
}

TEST(ToWebVtt, ChoosesByExtensionAfterTheCharset) {
    const std::string srt = "00:00:01,000 --> 00:00:02,000\n今天晚上我们去哪里？\n";
    const std::string srt_vtt = "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n今天晚上我们去哪里？\n";
    // The charset is settled before any parsing, and the extension is matched without regard to
    // letter case. Only the last extension counts, so ".chs" before it does no harm.
    EXPECT_EQ(ToWebVtt(Encode(srt, "GBK"), "剧集/第1集.chs.SRT"), srt_vtt);
    EXPECT_EQ(ToWebVtt(Encode(kAssTraditional, "BIG5"), "x.Ass"),
              "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n他們說這裡沒有人\n");
    EXPECT_EQ(ToWebVtt("\xFF\xFE" + Encode(kAssTraditional, "UTF-16LE"), "x.ssa"),
              "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n他們說這裡沒有人\n");

    // A .vtt file is passed through, not parsed into cues: its text comes back unchanged apart
    // from the charset and the mark. It must open with WEBVTT as a whole word, followed by a
    // blank, a line end or nothing, so "WEBVTTX" is refused, and so is SRT text under a .vtt name.
    const std::string vtt = "WEBVTT\n\n00:01.000 --> 00:02.000\n你好\n";
    EXPECT_EQ(ToWebVtt("\xEF\xBB\xBF" + vtt, "a.vtt"), vtt);
    EXPECT_EQ(ToWebVtt("WEBVTT", "a.VTT"), "WEBVTT");
    EXPECT_EQ(ToWebVtt(Encode("WEBVTT - 中文字幕\n", "GBK"), "a.vtt"), "WEBVTT - 中文字幕\n");
    EXPECT_EQ(ToWebVtt("WEBVTTX\n", "a.vtt"), std::nullopt);
    EXPECT_EQ(ToWebVtt(srt, "a.vtt"), std::nullopt);

    // The content is good SRT in each of these, so the refusals come from the name: an unknown
    // extension, a name with no dot, and a dot that belongs to a folder.
    EXPECT_EQ(ToWebVtt(srt, "a.txt"), std::nullopt);
    EXPECT_EQ(ToWebVtt(srt, "srt"), std::nullopt);
    EXPECT_EQ(ToWebVtt(srt, "a.srt/b"), std::nullopt);
    // Parseable as it stands, but longer than kMaxSubtitleBytes by the length of srt, and so
    // refused whole rather than cut.
    EXPECT_EQ(ToWebVtt(srt + std::string(kMaxSubtitleBytes, '\n'), "a.srt"), std::nullopt);
}

// Counting arrows counts cues because the converters write ">" in text as "&gt;", so a "-->" can
// come only from a timing line.
size_t CountCues(const std::string& vtt) {
    size_t n = 0;
    for (size_t at = vtt.find("-->"); at != std::string::npos; at = vtt.find("-->", at + 3)) ++n;
    return n;
}

// Writes a time of zero or more milliseconds as SRT does, with comma as the character before the
// milliseconds: 3723004 with ',' gives "01:02:03,004". Hours aren't wrapped and grow past two
// digits when needed.
std::string Clock(long long ms, char comma) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld%c%03lld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, comma, ms % 1000);
    return buf;
}

// Five cues over the limit must be left out while the rest are still converted. A refusal would
// turn into "" and count as zero cues. The SRT cues have distinct times and the ASS cues all share
// one, so the limit is checked with and without ties.
TEST(ToWebVtt, KeepsAtMostTheCueLimit) {
    std::string srt;
    for (size_t i = 0; i < kMaxSubtitleCues + 5; ++i)
        srt += Clock(static_cast<long long>(i) * 10, ',') + " --> " +
               Clock(static_cast<long long>(i) * 10 + 5, ',') + "\nx\n\n";
    EXPECT_EQ(CountCues(SrtToWebVtt(srt).value_or("")), kMaxSubtitleCues);
    std::string ass = "[Events]\n";
    for (size_t i = 0; i < kMaxSubtitleCues + 5; ++i)
        ass += "Dialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,x\n";
    EXPECT_EQ(CountCues(AssToWebVtt(ass).value_or("")), kMaxSubtitleCues);
}

// Lines built to make a scan that starts again at every byte take hours; each must be a pass.
TEST(ToWebVtt, HostileLinesTakeOnePass) {
    // Nothing here measures time; a slow scan shows as a test that does not end. With 2 MiB of
    // "<", searching to the end of the line from each byte would take about two million million
    // steps.
    const size_t n = 2 * 1024 * 1024;
    auto repeat = [n](std::string_view unit) {
        std::string s;
        while (s.size() < n) s += unit;
        return s;
    };
    const std::string cue = "00:00:01,000 --> 00:00:02,000\n";
    // Each unit opens a tag, an override block or a drawing command that is never closed, so a
    // search for its end fails at each occurrence.
    for (const std::string_view unit : {"{\\", "<a", "<", "{", "\\p1"}) {
        SCOPED_TRACE(::testing::PrintToString(unit));
        EXPECT_TRUE(SrtToWebVtt(cue + repeat(unit)).has_value());
        EXPECT_TRUE(
            AssToWebVtt("[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,a" + repeat(unit))
                .has_value());
    }
    // Start is named after 2097152 commas, while the Dialogue line has 1048576. The line ends
    // before its Start field, so there is no cue, and the answer must be nullopt after one pass
    // over both lines.
    EXPECT_FALSE(AssToWebVtt("[Events]\nFormat:" + repeat(",") + "Start,End,Text\n" +
                             "Dialogue: " + repeat("0,"))
                     .has_value());
}

TEST(ToWebVtt, ConvertsALongGbkFileWhole) {
    std::string srt;
    for (int i = 0; i < 20000; ++i) {
        srt += std::to_string(i + 1) + "\r\n" + Clock(i * 1000LL, ',') + " --> " +
               Clock(i * 1000LL + 900, ',') + "\r\n第" + std::to_string(i) +
               "句：我们今天晚上去哪里吃饭？\r\n\r\n";
    }
    const std::optional<std::string> vtt = ToWebVtt(Encode(srt, "GBK"), "long.srt");
    ASSERT_TRUE(vtt.has_value());
    // The count and the last cue together show that nothing was lost along the way. Cue 19999
    // starts at 19999 s, which is 5 h 33 min 19 s.
    EXPECT_EQ(CountCues(*vtt), 20000u);
    EXPECT_NE(vtt->find("05:33:19.000 --> 05:33:19.900\n第19999句：我们今天晚上去哪里吃饭？\n"),
              std::string::npos);
}

// ---- against ffmpeg ----

struct ParsedCue {
    long long start_ms;
    long long end_ms;
    std::string text;
    // EXPECT_EQ on the vectors of cues needs this; it compares both times and the text.
    bool operator==(const ParsedCue&) const = default;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ParsedCue.
// Without it a mismatch would be printed as raw bytes.
void PrintTo(const ParsedCue& c, std::ostream* os) {
    *os << c.start_ms << "-" << c.end_ms << " " << ::testing::PrintToString(c.text);
}

// "MM:SS.mmm" or "H:MM:SS.mmm", read here without the code under test.
long long VttClock(const std::string& t) {
    long long a = 0, b = 0, c = 0, ms = 0;
    // Only a time with hours fills all four numbers. "01:02.500" stops at the dot after two, and
    // the second pattern then reads it afresh as 1 min 2.5 s, or 62500 ms. The last number is
    // taken as a count of milliseconds, so it must have three digits.
    if (std::sscanf(t.c_str(), "%lld:%lld:%lld.%lld", &a, &b, &c, &ms) == 4)
        return ((a * 60 + b) * 60 + c) * 1000 + ms;
    std::sscanf(t.c_str(), "%lld:%lld.%lld", &b, &c, &ms);
    return (b * 60 + c) * 1000 + ms;
}

std::string Unescape(std::string s) {
    // The ampersand goes last: "&amp;lt;" stands for the text "&lt;", and undoing "&amp;" first
    // would turn it into "<". Resuming at at + 1 steps over the character just written, so
    // "&amp;amp;" loses one level and not two.
    for (const auto& [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
            s.replace(at, std::string_view(from).size(), to);
    }
    return s;
}

// The cues of a WebVTT file, text unescaped, lines trimmed of blanks.
std::vector<ParsedCue> ParseVtt(const std::string& vtt) {
    std::vector<ParsedCue> cues;
    std::istringstream in(vtt);
    std::string line;
    // The cue that takes the text lines, or null outside a cue, which is how the WEBVTT header is
    // passed over. It points into cues, and push_back may move the elements, so it is set again
    // right after each one.
    ParsedCue* open = nullptr;
    while (std::getline(in, line)) {
        if (const size_t arrow = line.find(" --> "); arrow != std::string::npos) {
            cues.push_back({VttClock(line.substr(0, arrow)), VttClock(line.substr(arrow + 5)), ""});
            open = &cues.back();
        } else if (line.empty()) {
            open = nullptr;
        } else if (open) {
            const size_t first = line.find_first_not_of(' ');
            line = line.substr(first, line.find_last_not_of(' ') - first + 1);
            open->text += (open->text.empty() ? "" : "\n") + Unescape(line);
        }
    }
    return cues;
}

// ffmpeg's WebVTT of a subtitle file, or nullopt when there is no ffmpeg.
std::optional<std::string> FfmpegWebVtt(const testkit::TempDir& dir, const std::string& name,
                                        const std::string& content) {
    const std::string in = dir.Write(name, content);
    const std::string out = dir.str() + "/" + name + ".vtt";
    const pid_t pid = testkit::SpawnLogged(
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", in, "-f", "webvtt", out},
        dir.str() + "/ffmpeg.log");
    if (pid < 0) return std::nullopt;
    int status = 0;
    // Polls without blocking, so that a hung ffmpeg cannot hang the test for longer than the
    // bound.
    if (!testkit::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60s)) {
        kill(pid, SIGKILL);
        // The killed child still has to be reaped, or it would stay behind as a zombie.
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "ffmpeg did not finish";
        // An empty text, not nullopt: the caller takes nullopt as "no ffmpeg" and skips, which
        // would hide a hang.
        return "";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // 127 is the customary exit status for a command that was not found. Any other nonzero
        // status is a real failure, reported with ffmpeg's own log.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return std::nullopt;
        ADD_FAILURE() << "ffmpeg failed: " << dir.Read("ffmpeg.log");
    }
    return dir.Read(name + ".vtt");
}

// Times of every shape (past an hour, a tenth of a second, odd milliseconds) and texts with two
// lines, italics, ampersands and Chinese.
std::string GeneratedSrt() {
    std::string srt;
    for (int i = 0; i < 300; ++i) {
        // The middle term makes the times jump back and forth, so the cues are not in order and
        // both converters must sort. Cue 6 starts at 6080742 ms, or 01:41:20.742, and cue 7 at
        // 94200 ms, or 00:01:34.200.
        const long long start = i * 13'457LL + (i % 7) * 1'000'000LL + (i % 3);
        // End times alternate between a comma and a dot before the milliseconds, so both forms are
        // compared.
        srt += std::to_string(i + 1) + "\r\n" + Clock(start, ',') + " --> " +
               Clock(start + 1'234 + i, i % 2 ? ',' : '.') + "\r\n";
        srt += "第" + std::to_string(i) + "句 Tom & Jerry" + (i % 4 ? "" : " <i>斜体</i>") + "\r\n";
        if (i % 3 == 0) srt += "下一行 " + std::to_string(i * 7) + "\r\n";
        srt += "\r\n";
    }
    return srt;
}

// ASS times have hundredths, so the last digit of ms is cut off. GeneratedAss keeps to multiples
// of 10 and loses nothing.
std::string AssClock(long long ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%02lld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000 / 10);
    return buf;
}

std::string GeneratedAss() {
    std::string ass =
        Ass("Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
            "Effect, Text\n");
    // 7919 shares no factor with 300, so i * 7919 % 300 takes each value from 0 to 299 once. All
    // starts differ, and the sorted order leaves no ties for the two converters to settle
    // differently. Cue 1 lands in slot 119, at 1336380 ms, or 0:22:16.38.
    for (int i = 0; i < 300; ++i) {
        // Written out of order; both sides sort by start.
        const long long start = (i * 7919LL % 300) * 11'230LL + 10;
        ass += "Dialogue: 0," + AssClock(start) + "," + AssClock(start + 2'340 + i * 10) +
               ",Default,,0,0,0,," + (i % 2 ? "{\\an8}" : "{\\pos(10,20)\\fad(100,200)}") + "第" +
               std::to_string(i) + "句, with, commas & more" + (i % 3 ? "" : "\\N第二行") + "\n";
    }
    return ass;
}

TEST(ToWebVtt, AgreesWithFfmpeg) {
    testkit::TempDir dir;
    for (const auto& [name, content] : {std::pair{std::string("generated.srt"), GeneratedSrt()},
                                        {"generated.ass", GeneratedAss()}}) {
        SCOPED_TRACE(name);
        const std::optional<std::string> theirs = FfmpegWebVtt(dir, name, content);
        if (!theirs) GTEST_SKIP() << "no ffmpeg";
        const std::optional<std::string> ours = ToWebVtt(content, name);
        ASSERT_TRUE(ours.has_value());
        // Both outputs go through ParseVtt, so harmless differences in form, such as leaving out
        // the hours, don't count; times and text must match exactly.
        const std::vector<ParsedCue> expected = ParseVtt(*theirs);
        // Guards the comparison below, which two empty lists would pass.
        EXPECT_EQ(expected.size(), 300u);
        EXPECT_EQ(ParseVtt(*ours), expected);
    }
}

// ---- sidecar files ----

struct SidecarCase {
    const char* name;
    std::vector<std::string> files;
    // An index into files, like the index in each expected entry.
    size_t video;
    std::vector<SidecarSubtitle> expected;
};

// A subtitle belongs to a video when it lies in the same folder and its name is the video's full
// name without extension, then at most one tag, then a subtitle extension. So the file for episode
// 10 doesn't match episode 1, and ".a.b" is one part too many. The tag is the language and the
// label; without one the label is the file name. Results keep the order of the list.
TEST(FindSidecarSubtitles, FindsTheSubtitlesBesideTheVideo) {
    const std::vector<std::string> season = {
        "剧集/第1集.mkv",         "剧集/第1集.srt", "剧集/第1集.chs.ASS", "剧集/第1集.eng.srt",
        "剧集/第10集.srt",        "剧集/第1集.txt", "其他/第1集.srt",     "剧集/字幕/第1集.srt",
        "剧集/第1集.a.b.srt",     "剧集/第1集.VTT", "剧集/第1集.zh.ssa",  "第1集.srt",
        "剧集/第1集.chs.srt.bak",
    };
    // Letter case is ignored in matching but kept in the result, as "Chs" shows. A video index
    // past the end of the list must give an empty result.
    const SidecarCase cases[] = {
        {"a season folder",
         season,
         0,
         {{1, "", "第1集.srt"},
          {2, "chs", "chs"},
          {3, "eng", "eng"},
          {9, "", "第1集.VTT"},
          {10, "zh", "zh"}}},
        {"top level, letter case ignored",
         {"Movie.2019.1080p.MKV", "movie.2019.1080P.Chs.srt", "Movie.2019.srt",
          "Movie.2019.1080p.ass"},
         0,
         {{1, "Chs", "Chs"}, {3, "", "Movie.2019.1080p.ass"}}},
        {"a video without extension", {"dir/video", "dir/video.srt"}, 0, {{1, "", "video.srt"}}},
        {"no subtitles", {"a/b.mkv", "a/b.nfo"}, 0, {}},
        {"index past the list", {"a.mkv", "a.srt"}, 2, {}},
    };
    for (const SidecarCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SidecarSubtitle> found = FindSidecarSubtitles(c.files, c.video);
        // Fatal, since the loop below indexes both lists by the same i.
        ASSERT_EQ(found.size(), c.expected.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].index, c.expected[i].index);
            EXPECT_EQ(found[i].language, c.expected[i].language);
            EXPECT_EQ(found[i].label, c.expected[i].label);
        }
    }
}

}  // namespace
}  // namespace xl::cloud::testing
