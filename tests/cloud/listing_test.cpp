// The sub-file listing read by the program's own listing code: the first index it opens and the
// file selector entries it makes, so a change on either side shows here.
#include "cloud_fixture.h"
#include "links/bt_resolver.h"
#include "links/bt_selector.h"
#include "platform/ansi_literal.h"
#include "platform/text_util.h"

namespace xl::cloud::testing {
namespace {

// The selector entry the program shows for the n-th file (from 1).
Text Entry(int n, const std::string& utf8_name) {
    return Ansi("      视频" + std::to_string(n) + ":" + utf8_name);
}

std::vector<BtEntry> EntriesOf(const Text& listing) {
    return ListingEntries(FlattenListing(listing));
}

std::vector<int> ValuesOf(const Text& listing) {
    std::vector<int> values;
    for (const auto& entry : EntriesOf(listing)) values.push_back(entry.value);
    return values;
}

class CloudListingTest : public CloudTest {
  protected:
    // The request as the program makes it.
    Text AskAsTheProgram(const Text& hash) const {
        return HttpRequest(ListingAddress(service_->VodBase(), hash));
    }
    Text Ask(const std::string& hash, int num, int offset) const {
        return HttpRequest(Vod("/req_subBT/info_hash/" + hash + "/req_num/" + std::to_string(num) +
                               "/req_offset/" + std::to_string(offset)));
    }
};

TEST_F(CloudListingTest, ThreeFileTorrentAsTheProgramAsksIt) {
    const std::string hash = Item(kSeries).info_hash;
    for (const std::string& asked : {hash, ToLowerAscii(hash)}) {
        const Text listing = AskAsTheProgram(asked);
        EXPECT_EQ(FirstIndex(listing), "0") << listing;
        const auto entries = EntriesOf(listing);
        ASSERT_EQ(entries.size(), 3u) << listing;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(entries[i].value, i);
            EXPECT_EQ(entries[i].text, Entry(i + 1, "第" + std::to_string(i + 1) + "集.webm"));
        }
    }
}

TEST_F(CloudListingTest, SingleFileTorrentListsItsFileName) {
    const Text listing = AskAsTheProgram(Item(kMovie).info_hash);
    EXPECT_EQ(FirstIndex(listing), "0") << listing;
    const auto entries = EntriesOf(listing);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].value, 0);
    EXPECT_EQ(entries[0].text, Entry(1, kMovie));
}

TEST_F(CloudListingTest, CountAndOffsetPickTheFiles) {
    struct Case {
        int num, offset;
        std::vector<int> values;
    };
    const std::vector<Case> cases = {
        {1, 0, {0}}, {2, 1, {1, 2}}, {5, 2, {2}}, {0, 0, {}}, {3, 3, {}}, {1, 99, {}},
    };
    const std::string hash = Item(kSeries).info_hash;
    for (const auto& c : cases) {
        const Text listing = Ask(hash, c.num, c.offset);
        EXPECT_EQ(ValuesOf(listing), c.values) << c.num << "/" << c.offset << ": " << listing;
        EXPECT_NE(listing.find("\"record_num\": 3}"), Text::npos) << listing;
    }
}

// The program keeps its selector for an answer without the word "index" and opens the magnet
// page when no first index is found.
TEST_F(CloudListingTest, UnknownHashHasNoFileListAndNoWordIndex) {
    for (const std::string& hash : {std::string(40, 'A'), std::string("index"), std::string("")}) {
        const Text listing = AskAsTheProgram(hash);
        EXPECT_NE(listing.find("\"subfile_list\": []"), Text::npos) << hash << ": " << listing;
        EXPECT_EQ(listing.find("index"), Text::npos) << hash << ": " << listing;
        EXPECT_EQ(FirstIndex(listing), "") << hash;
        EXPECT_TRUE(EntriesOf(listing).empty()) << hash;
    }
}

}  // namespace
}  // namespace xl::cloud::testing
