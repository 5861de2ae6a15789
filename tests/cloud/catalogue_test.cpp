// The catalogue file in the data folder: seeded at first start, read at every start, and a
// broken one never stops the service.
#include <fstream>

#include "cloud/library/catalogue.h"
#include "cloud_fixture.h"
#include "menu_lines.h"

namespace xl::cloud::testing {
namespace {

TEST(CatalogueTest, BrokenTextsAreToldApartWithTheirLine) {
    struct Case {
        std::string text;
        std::string error;  // empty: the text is fine
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"# note\n\n1\t1 44\tA\r\n2\t\tB\n", ""},
        {"1\t1  js8 \tname with\ttab", ""},
        {"1 1 A\n", "line 1: expected"},
        {"#\n1\t1\tA\n0\t1\tB\n", "line 3: the number"},
        {"x\t1\tA\n", "line 1: the number"},
        {"1\t1\tA\n1\t2\tB\n", "line 2: the number is listed twice"},
        {"1\t1\tA\n2\t2\tA\n", "line 2: the name is listed twice"},
        {"1\t99\tA\n", "line 1: unknown category key \"99\""},
        {"1\t1\t\n", "line 1: the name is empty"},
        {"1\t1\t\xB2\xE2\n", "line 1: the name is empty or no UTF-8"},
        {"99999999999\t1\tA\n", "line 1: the number"},
    };
    for (const auto& c : cases) {
        MenuCatalogue catalogue;
        std::string error;
        EXPECT_EQ(MenuCatalogue::Parse(c.text, catalogue, &error), c.error.empty()) << c.text;
        // The expected text is only the start of the message, so wording after it may change. For
        // a good text it is empty and this check always holds; the return value above decides.
        EXPECT_TRUE(error.starts_with(c.error)) << c.text << " gave " << error;
    }
    // What parses is written back the same.
    MenuCatalogue catalogue;
    // The entries are given as 2, then 1, and come back sorted by number. A null error pointer is
    // allowed when the caller doesn't want the reason.
    ASSERT_TRUE(MenuCatalogue::Parse("2\t25 js7\t剧\n1\t1\t片\n", catalogue, nullptr));
    MenuCatalogue again;
    ASSERT_TRUE(MenuCatalogue::Parse(catalogue.Text(), again, nullptr));
    EXPECT_EQ(again.Text(), catalogue.Text());
    EXPECT_NE(catalogue.Text().find("1\t1\t片\n2\t25 js7\t剧\n"), std::string::npos);
}

class CloudCatalogueTest : public CloudTest {
  protected:
    std::string CatalogueFile() const { return service_->DataDir() + "/catalogue.txt"; }
    std::string ReadCatalogue() const { return data_.Read("data/catalogue.txt"); }
    // Stops the service before the file changes, then starts a new one on the same data folder.
    // The ports are picked anew on each start, so addresses must be built after this call, as
    // Listed does.
    void Restart(const std::string& catalogue) {
        service_->Stop();
        data_.Write("data/catalogue.txt", catalogue);
        Start();
    }
    std::vector<std::string> Listed(const std::string& target) const {
        return ProgrammeLabels(Fetch(Web("/search/" + target)).body);
    }
};

TEST_F(CloudCatalogueTest, FirstStartSeedsTheFileAndLaterStartsReadIt) {
    const std::string seeded = ReadCatalogue();
    EXPECT_NE(seeded.find("\t1 44 js8\t" + std::string(kMovie) + "\n"), std::string::npos);
    EXPECT_NE(seeded.find("\t25 8 js7\t" + std::string(kSeries) + "\n"), std::string::npos);

    // The film moved to science fiction; the series left out joins in its seed categories.
    Restart("7\t2\t" + std::string(kMovie) + "\n");
    EXPECT_EQ(Listed("html/rjlb/2_1.html"), std::vector<std::string>{kMovie});
    EXPECT_EQ(Listed("html/rjlb/1_1.html"), std::vector<std::string>{});
    EXPECT_EQ(Listed("html/rjlb/25_1.html"), std::vector<std::string>{kSeries});
    // The series missing from the file is added to it under 8, the number after the 7 in use, with
    // its seed categories.
    EXPECT_NE(ReadCatalogue().find("8\t25 8 js7\t" + std::string(kSeries) + "\n"),
              std::string::npos);
    // Play pages are found by catalogue number, so the film now answers under the 7 that the file
    // gave it.
    EXPECT_EQ(Fetch(Web("/search/html/play/7.html")).status, 200);
    // A programme the library lacks is kept in the file and listed nowhere.
    Restart("3\t1\t不在片库\n");
    EXPECT_EQ(Fetch(Web("/search/html/play/3.html")).status, 404);
    // This file doesn't name the film, so it is back in its seed categories, and the move to
    // category 2 is forgotten.
    EXPECT_EQ(Listed("html/rjlb/1_1.html"), std::vector<std::string>{kMovie});
    EXPECT_NE(ReadCatalogue().find("3\t1\t不在片库\n"), std::string::npos);
}

TEST_F(CloudCatalogueTest, ABrokenFileFallsBackToTheSeedAndIsLeftAlone) {
    // An unknown category key, a line without fields, and 2 << 20 = 2,097,152 bytes of "#". The
    // last would be a single harmless note by its text, so its size is what makes it broken.
    for (const std::string& broken : {std::string("1\t404\t") + kMovie + "\n",
                                      std::string("garbage"), std::string(2 << 20, '#')}) {
        Restart(broken);
        EXPECT_EQ(Listed("html/rjlb/1_1.html"), std::vector<std::string>{kMovie});
        EXPECT_EQ(Listed("rjtopic/?js7_1.html"), std::vector<std::string>{kSeries});
        // Nothing is written over a file that couldn't be read, so hand-made entries survive a
        // typing mistake.
        EXPECT_EQ(ReadCatalogue(), broken);
    }
    service_->Stop();
    std::filesystem::remove(CatalogueFile());
    // A folder under the file's name can be neither read nor replaced as a file, and the service
    // must still start and list the seed.
    std::filesystem::create_directory(CatalogueFile());
    Start();
    EXPECT_EQ(Listed("html/rjlb/44_1.html"), std::vector<std::string>{kMovie});
}

}  // namespace
}  // namespace xl::cloud::testing
