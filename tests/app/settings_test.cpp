#include <gtest/gtest.h>

#include "app/settings.h"
#include "platform/ansi_literal.h"
#include "testkit/temp_dir.h"

namespace xl {
namespace {

TEST(Settings, MissingFileGivesDefaultsAndWritesGoToSectionInCp936) {
    testkit::TempDir dir;
    const Settings s(dir.str());
    EXPECT_EQ(s.ReadSetting(Ansi("左边"), "50"), "50");
    EXPECT_EQ(s.ReadSetting(Ansi("帐号")), "");
    s.WriteSetting(Ansi("关联"), Ansi("关"));
    s.WriteSetting(Ansi("左边"), "120");
    EXPECT_EQ(dir.Read("pz.ini"), Ansi("[配置]\r\n关联=关\r\n左边=120\r\n"));
    EXPECT_EQ(s.ReadSetting(Ansi("关联"), Ansi("开")), Ansi("关"));
    // Each access is a fresh read: a change made by someone else is seen at once.
    dir.Write("pz.ini", Ansi("[配置]\r\n左边=7\r\n"));
    EXPECT_EQ(s.ReadSetting(Ansi("左边"), "50"), "7");
}

TEST(Settings, PositionValuesToNumbers) {
    const struct {
        std::string in;
        int out;
    } cases[] = {{"50", 50},
                 {"-20", -20},
                 {" 12px", 12},
                 {"abc", 0},
                 {"", 0},
                 {"+3", 3},
                 {"99999999999", INT_MAX},
                 {"-2147483648", INT_MIN},
                 {"-99999999999", INT_MIN},
                 {"2147483648", INT_MAX},
                 {"\t-7\t", -7},
                 {"- 7", 0}};
    for (const auto& c : cases) EXPECT_EQ(SettingToInt(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace xl
