// The sub-file listing read the way the program reads it: a fragment cut out for the first index
// and a pattern over the text with its braces turned into line breaks.
#include <algorithm>
#include <cctype>

#include "cloud_fixture.h"
#include "platform/ansi_literal.h"
#include "platform/regex.h"

namespace xl::cloud::testing {
namespace {

struct File {
    Text index;
    Text name;  // as the program shows it, CP936
};

std::vector<File> FilesOf(const Text& listing) {
    Text lines;
    for (const char c : listing) lines += (c == '{' || c == '}') ? Text("\r\n") : Text(1, c);
    // The program's own pattern, unchanged.
    static const Regex pattern("\"index\": (.*?), \"url_hash\": \"(.*?)\", \"name\": \"(.*?)\"");
    std::vector<File> files;
    for (const auto& m : pattern.FindAll(lines))
        files.push_back({m.Group(1), UrlDecodeUtf8(m.Group(3))});
    return files;
}

Text FirstIndex(const Text& listing) {
    return TextBetween(listing, "subfile_list\": [{\"index\": ", ", \"url_hash");
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

class CloudListingTest : public CloudTest {
  protected:
    Text Ask(const std::string& hash, int num = 1000, int offset = 0) const {
        return HttpRequest(Vod("/req_subBT/info_hash/" + hash + "/req_num/" + std::to_string(num) +
                               "/req_offset/" + std::to_string(offset)));
    }
};

TEST_F(CloudListingTest, ThreeFileTorrentAsTheProgramAsksIt) {
    const std::string hash = Item(kSeries).info_hash;
    for (const std::string& asked : {hash, Lower(hash)}) {
        const Text listing = Ask(asked);
        EXPECT_EQ(FirstIndex(listing), "0") << listing;
        const auto files = FilesOf(listing);
        ASSERT_EQ(files.size(), 3u) << listing;
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i].index, std::to_string(i));
            EXPECT_EQ(files[i].name, Ansi("第" + std::to_string(i + 1) + "集.webm"));
        }
    }
}

TEST_F(CloudListingTest, SingleFileTorrentListsItsFileName) {
    const auto files = FilesOf(Ask(Item(kMovie).info_hash));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].index, "0");
    EXPECT_EQ(files[0].name, Ansi(kMovie));
}

TEST_F(CloudListingTest, CountAndOffsetPickTheFiles) {
    struct Case {
        int num, offset;
        std::vector<Text> indexes;
    };
    const std::vector<Case> cases = {
        {1, 0, {"0"}}, {2, 1, {"1", "2"}}, {5, 2, {"2"}}, {0, 0, {}}, {3, 3, {}}, {1, 99, {}},
    };
    const std::string hash = Item(kSeries).info_hash;
    for (const auto& c : cases) {
        const Text listing = Ask(hash, c.num, c.offset);
        std::vector<Text> got;
        for (const auto& f : FilesOf(listing)) got.push_back(f.index);
        EXPECT_EQ(got, c.indexes) << c.num << "/" << c.offset << ": " << listing;
        EXPECT_NE(listing.find("\"record_num\": 3}"), Text::npos) << listing;
    }
}

TEST_F(CloudListingTest, UnknownHashHasNoFileListAndNoWordIndex) {
    for (const std::string& hash : {std::string(40, 'A'), std::string("index"), std::string("")}) {
        const Text listing = Ask(hash);
        EXPECT_NE(listing.find("\"subfile_list\": []"), Text::npos) << hash << ": " << listing;
        EXPECT_EQ(listing.find("index"), Text::npos) << hash << ": " << listing;
    }
}

}  // namespace
}  // namespace xl::cloud::testing
