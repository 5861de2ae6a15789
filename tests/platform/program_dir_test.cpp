// Where the program keeps its files: beside a portable copy, else in the user's configuration
// folder, created for the user alone.
#include "platform/program_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testkit/temp_dir.h"

namespace xl {
namespace {

namespace fs = std::filesystem;

unsigned Mode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(ProgramFilesDir, ConfigFolderUnlessAPortableCopy) {
    const testkit::TempDir tmp;
    const fs::path exe = tmp.path() / "bin";
    const fs::path home = tmp.path() / "家 目录";
    const fs::path xdg = tmp.path() / "xdg" / "config";
    fs::create_directories(exe);
    const std::string h = home.string(), x = xdg.string();
    struct Case {
        const char* xdg;
        fs::path want;
    };
    for (const Case& c :
         {Case{x.c_str(), xdg / "xinglan-vod"}, Case{nullptr, home / ".config/xinglan-vod"},
          Case{"", home / ".config/xinglan-vod"},
          Case{"relative/config", home / ".config/xinglan-vod"}}) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        EXPECT_EQ(ProgramFilesDir(exe.string(), c.xdg, h.c_str()), c.want.string());
        EXPECT_TRUE(fs::is_directory(c.want));
        EXPECT_EQ(Mode(c.want), 0700u);
    }
    EXPECT_FALSE(fs::exists(exe / "relative"));

    // An existing folder keeps the mode its owner gave it.
    fs::permissions(xdg / "xinglan-vod", fs::perms(0750));
    EXPECT_EQ(ProgramFilesDir(exe.string(), x.c_str(), h.c_str()), (xdg / "xinglan-vod").string());
    EXPECT_EQ(Mode(xdg / "xinglan-vod"), 0750u);

    // A pz.ini beside the executable makes the copy portable: nothing is created elsewhere.
    tmp.Write("bin/pz.ini", "");
    const fs::path other = tmp.path() / "other";
    const std::string o = other.string();
    EXPECT_EQ(ProgramFilesDir(exe.string(), o.c_str(), h.c_str()), exe.string());
    EXPECT_FALSE(fs::exists(other));
    // A folder named pz.ini is no settings file.
    const fs::path exe2 = tmp.path() / "bin2";
    fs::create_directories(exe2 / "pz.ini");
    EXPECT_EQ(ProgramFilesDir(exe2.string(), o.c_str(), h.c_str()),
              (other / "xinglan-vod").string());
}

}  // namespace
}  // namespace xl
