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

// The typed values read and write the same keys and texts as the program always did.
TEST(Settings, TypedValuesKeepTheFileAsItWas) {
    testkit::TempDir dir;
    const Settings s(dir.str());
    EXPECT_FALSE(s.Association() || s.SideMenuShown() || s.Monitor() || s.AutoLogin());
    EXPECT_EQ(s.Account(), "");
    EXPECT_EQ(s.WindowLeft() + s.WindowTop(), 100);
    EXPECT_EQ(s.WindowWidth(), 1000);
    EXPECT_EQ(s.WindowHeight(), 600);

    s.SetAssociation(true);
    s.SetAutoLogin(false);
    s.SetWindowFrame(1, -2, 300, 400);
    s.SetAccount(Ansi("张三"));
    s.SetPasswordDigest("0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(dir.Read("pz.ini"), Ansi("[配置]\r\n关联=开\r\n自动登录=关\r\n左边=1\r\n顶边=-2\r\n"
                                       "宽度=300\r\n高度=400\r\n帐号=张三\r\n"
                                       "密码=0123456789ABCDEF0123456789ABCDEF\r\n"));
    EXPECT_TRUE(s.Association());
    EXPECT_FALSE(s.AutoLogin());
    EXPECT_EQ(s.WindowTop(), -2);

    // Only "关" is off: any other stored text counts as on.
    s.WriteSetting(Ansi("监控"), Ansi("乱码"));
    s.WriteSetting(Ansi("应用列表"), "");
    EXPECT_TRUE(s.Monitor());
    EXPECT_TRUE(s.SideMenuShown());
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
