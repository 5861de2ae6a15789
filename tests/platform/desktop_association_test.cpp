/*
 * Checks that the program can be made the desktop's default for torrent files and that removing it
 * gives the user's settings back. The first tests edit a mimeapps.list in memory through ListFile:
 * MakeDefault hands out an Undo, which RestoreDefault takes to reverse the edit. The later ones
 * run AssociateExtension and RemoveAssociation on real files in a temporary Home and compare
 * Snapshots taken before and after. The last test has gio read the same folders, with XDG
 * variables keeping the machine's own settings out. Tools that are not installed lead to a skip,
 * not a failure.
 */
#include "platform/desktop_association.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/mimeapps_list.h"
#include "testkit/temp_dir.h"
#include "testkit/unprivileged.h"
#include "testkit/wait.h"

namespace xl {
namespace {

namespace fs = std::filesystem;
using mimeapps::ListFile;

constexpr char kMime[] = "application/x-bittorrent";
constexpr char kAppId[] = "xinglan-vod";
constexpr char kDesktopFileId[] = "xinglan-vod.desktop";
// The exact line MakeDefault must write: kMime, an equals sign, kDesktopFileId and a closing
// semicolon. Change it together with those constants, since the tests compare whole files byte for
// byte.
constexpr char kOurs[] = "application/x-bittorrent=xinglan-vod.desktop;";

// ---- The text edits ----

struct ListCase {
    const char* name;
    std::string before;
    // The bytes expected after MakeDefault. The text before it serves twice, as the input and as
    // what RestoreDefault must bring back.
    std::string associated;
};

TEST(MimeAppsList, MakeDefaultChangesOneLineAndRestoreGivesTheBytesBack) {
    const std::string ours = kOurs;
    // New lines take the line ending the list already uses, and a missing final newline stays
    // missing. In the third case our line goes right after text/plain, before the blank line that
    // sets off the next section, so comments stay with the section they precede.
    const std::vector<ListCase> cases = {
        {"empty file", "", "[Default Applications]\n" + ours + "\n"},
        {"other section, CRLF", "[Added Associations]\r\ntext/plain=a.desktop;\r\n",
         "[Added Associations]\r\ntext/plain=a.desktop;\r\n[Default Applications]\r\n" + ours +
             "\r\n"},
        {"after the section's last key",
         "# mine\n[Default Applications]\ntext/plain=a.desktop;\n\n# next\n[Other]\nk=v",
         "# mine\n[Default Applications]\ntext/plain=a.desktop;\n" + ours +
             "\n\n# next\n[Other]\nk=v"},
        {"no final newline", "[Default Applications]\ntext/plain=a.desktop;",
         "[Default Applications]\ntext/plain=a.desktop;\n" + ours},
        {"earlier default, last duplicate wins",
         "[Default Applications]\r\n  application/x-bittorrent = first.desktop\r\n\r\n"
         "[Default Applications]\r\napplication/x-bittorrent =  earlier.desktop;o.desktop; \r\n#",
         "[Default Applications]\r\n  application/x-bittorrent = first.desktop\r\n\r\n"
         "[Default Applications]\r\n" +
             ours + "\r\n#"},
        {"garbage, no sections", "garbage\nk=before any section\n\x01\xff\n",
         "garbage\nk=before any section\n\x01\xff\n[Default Applications]\n" + ours + "\n"},
        {"names are case-sensitive",
         "[Default Applications]  \n[default applications]\napplication/x-bittorrent=l.desktop;\n",
         "[Default Applications]  \n" + ours +
             "\n[default applications]\napplication/x-bittorrent=l.desktop;\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListFile list(c.before);
        // Parsing and writing back must lose nothing by itself, otherwise the comparisons below
        // could not tell an edit from a parsing loss.
        ASSERT_EQ(list.Bytes(), c.before);
        const auto undo = mimeapps::MakeDefault(list, kMime, kDesktopFileId);
        ASSERT_TRUE(undo);
        EXPECT_EQ(list.Bytes(), c.associated);
        // Once the entry is ours there is no new Undo. A caller that got one here would remember
        // our own line as the earlier default and lose the user's.
        EXPECT_FALSE(mimeapps::MakeDefault(list, kMime, kDesktopFileId));  // no second entry
        EXPECT_TRUE(mimeapps::RestoreDefault(list, kMime, kDesktopFileId, *undo));
        EXPECT_EQ(list.Bytes(), c.before);
    }
}

TEST(MimeAppsList, AlreadyOursOrChosenSinceIsLeftAlone) {
    // The value starts with a blank item and has a blank after the id. It still counts as ours, so
    // the comparison has to skip empty items and trim the rest.
    ListFile list("[Default Applications]\napplication/x-bittorrent= ;xinglan-vod.desktop ;\n");
    EXPECT_FALSE(mimeapps::MakeDefault(list, kMime, kDesktopFileId));

    ListFile chosen("[Default Applications]\napplication/x-bittorrent=old.desktop;\n");
    const auto undo = mimeapps::MakeDefault(chosen, kMime, kDesktopFileId);
    ASSERT_TRUE(undo);
    // Stands for the user editing the list after the association: our line is gone, so the Undo no
    // longer fits and RestoreDefault must refuse without touching a byte.
    chosen.SetText(*chosen.FindKey(mimeapps::kDefaultSection, kMime), "x=y");
    const std::string user_choice = chosen.Bytes();
    EXPECT_FALSE(mimeapps::RestoreDefault(chosen, kMime, kDesktopFileId, *undo));
    EXPECT_EQ(chosen.Bytes(), user_choice);
}

TEST(MimeAppsList, UndoSurvivesItsTextForm) {
    // The earlier line holds blanks, non-ASCII text, a percent sign, a carriage return and an
    // equals sign, which a line-based text form has to escape to bring back unchanged.
    const mimeapps::Undo undo{"  application/x-bittorrent = 种子%20\r=x;", true, true};
    const auto back = mimeapps::ParseUndo(mimeapps::FormatUndo(undo, kMime), kMime);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->earlier_line, undo.earlier_line);
    EXPECT_TRUE(back->created_section && back->created_file);
    // An Undo with nothing in it is still a valid one. It must parse to a present value with empty
    // fields, distinct from the failed parses below.
    const auto none = mimeapps::ParseUndo(mimeapps::FormatUndo({}, kMime), kMime);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->earlier_line || none->created_section || none->created_file);
    // The text form is tied to its MIME type, so an Undo kept for torrents cannot be applied to
    // another type.
    EXPECT_FALSE(mimeapps::ParseUndo(mimeapps::FormatUndo(undo, kMime), "text/plain"));
    EXPECT_FALSE(mimeapps::ParseUndo("\x01garbage\n=\n", kMime));
}

// ---- The files ----

// A 64x64 PNG as far as anyone reads it: signature and header chunk.
std::string Png(uint32_t side) {
    // The length is given because the literal contains zero bytes, at which a plain string
    // constructor would stop: 8 bytes of signature, 4 of chunk length and 4 of chunk name make 16.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // Appends width and then height, both equal to side, highest byte first. For 64 that is 00 00
    // 00 40 twice.
    for (int i = 0; i < 2; ++i)
        for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(side >> shift);
    // These five bytes complete the header data: 4 + 4 + 5 = 13, the 0x0d announced as chunk
    // length. No checksum or image data follows.
    return png + std::string("\x08\x06\0\0\0", 5);
}

// The program under test as its caller presents it.
DesktopApp App(const std::string& program, const std::string& icon_png) {
    return {kAppId,
            {"星澜云点播", "支持普通下载链接、BT种子、电驴、磁力链…在线云加速播放！", kAppId,
             "AudioVideo;Video;Player;", program},
            icon_png};
}

// A file that cannot be opened reads as an empty string, the same as an empty file. Tests that
// care about the difference ask fs::exists as well, while polling loops can call this before the
// file is there.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every file and link below dir with its content, to tell that nothing changed.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    // Folders are left out, so an empty folder made along the way does not count as a change.
    // Links are recorded by their target, which shows when a link has been replaced by a plain
    // file of equal content.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (!entry.is_directory())
            files[entry.path().lexically_relative(dir).string()] =
                entry.is_symlink() ? "-> " + fs::read_symlink(entry).string() : ReadAll(entry);
    return files;
}

// A user's home in miniature: data and config folders plus a program path with a blank and Chinese
// characters in it. The program file itself is not created here.
struct Home {
    // Must stay the first member: xdg and program are built from its path, and members are
    // initialised in order of declaration.
    testkit::TempDir dir;
    XdgDirs xdg{dir.str() + "/data", dir.str() + "/config"};
    std::string program = dir.str() + "/星澜 云/xinglan vod";

    Home() {
        fs::create_directories(xdg.data_home);
        fs::create_directories(xdg.config_home);
    }
    std::string List() const { return ReadAll(MimeAppsListPath(xdg)); }
    void SetList(const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // when SetList returns. An existing list is replaced as a whole.
        std::ofstream(MimeAppsListPath(xdg), std::ios::binary) << bytes;
    }
    std::string Icon() const { return xdg.data_home + "/icons/hicolor/64x64/apps/xinglan-vod.png"; }
    AssociationResult Associate() const {
        return AssociateExtension(App(program, Png(64)), "torrent", xdg);
    }
    // Removal gets an empty icon, which AssociateExtension refuses: taking the files away must not
    // depend on having the image at hand.
    AssociationResult Remove() const { return RemoveAssociation(App(program, ""), "torrent", xdg); }
    // Lets another user (nobody) into every folder, for writes that must fail even for root.
    void OpenToAll() const {
        for (const auto& d : {dir.path(), fs::path(xdg.data_home), fs::path(xdg.config_home)})
            fs::permissions(d, fs::perms::all);
    }
};

TEST(DesktopAssociation, AssociateAndRemoveTwiceGiveTheUsersListBackByteForByte) {
    // The missing value means that no list existed before. Removal must then delete the file the
    // association created, not leave an empty one.
    const std::vector<std::optional<std::string>> lists = {
        std::nullopt,
        "# mine\r\n[Added Associations]\r\ntext/plain=a.desktop;\r\n\r\n"
        "[Default Applications]\r\n text/plain = a.desktop\r\n"
        "application/x-bittorrent =  earlier.desktop;\r\n\r\n[Removed Associations]\r\nx=y;",
        "garbage\n\x01\xff\n[Default Applications]\napplication/x-bittorrent=a.desktop;\n"
        "application/x-bittorrent=b.desktop;",
    };
    for (const auto& before : lists) {
        Home home;
        if (before) home.SetList(*before);
        const auto untouched = Snapshot(home.dir.path());
        // The second round starts from what the first removal left, so remembered state that was
        // not cleared would show up here.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(home.Associate().ok);
            const auto once = Snapshot(home.dir.path());
            // Associating again finds our own entry in place. If that were remembered as the
            // earlier default, the removal below would restore us instead of the user's choice.
            const auto again = home.Associate();
            EXPECT_TRUE(again.ok) << again.error;
            EXPECT_EQ(Snapshot(home.dir.path()), once);  // nothing stacked, nothing re-remembered
            EXPECT_NE(home.List().find(std::string(kOurs)), std::string::npos);
            EXPECT_TRUE(fs::exists(DesktopEntryPath(home.xdg, kAppId)));
            EXPECT_EQ(ReadAll(home.Icon()), Png(64));
            EXPECT_TRUE(home.Remove().ok);
            EXPECT_EQ(fs::exists(MimeAppsListPath(home.xdg)), before.has_value());
            if (before) {
                EXPECT_EQ(home.List(), *before);
            }
            EXPECT_FALSE(fs::exists(DesktopEntryPath(home.xdg, kAppId)));
            EXPECT_FALSE(fs::exists(home.Icon()));
            EXPECT_FALSE(fs::exists(AssociationStatePath(home.xdg, kAppId)));
        }
        // The desktop database's own cache may stay; nothing else may.
        auto after = Snapshot(home.dir.path());
        after.erase("data/applications/mimeinfo.cache");
        EXPECT_EQ(after, untouched);
        const auto nothing_left = Snapshot(home.dir.path());
        // Removing when nothing is associated succeeds and changes nothing, so callers need not
        // check first.
        EXPECT_TRUE(home.Remove().ok);
        EXPECT_EQ(Snapshot(home.dir.path()), nothing_left);
    }
}

TEST(DesktopAssociation, DefaultChosenSinceStaysOnRemoval) {
    Home home;
    home.SetList("[Default Applications]\napplication/x-bittorrent=earlier.desktop;\n");
    ASSERT_TRUE(home.Associate().ok);
    const std::string chosen = "[Default Applications]\napplication/x-bittorrent=other.desktop;\n";
    // Replaces the whole list, as another program setting its own default would. The remembered
    // earlier.desktop must not overwrite this newer choice, though our desktop entry still goes.
    home.SetList(chosen);
    EXPECT_TRUE(home.Remove().ok);
    EXPECT_EQ(home.List(), chosen);
    EXPECT_FALSE(fs::exists(DesktopEntryPath(home.xdg, kAppId)));
}

TEST(DesktopAssociation, ExecQuotesThePathAndEscapesItTwice) {
    // Two layers apply in order. Inside the double quotes a quote, backtick, dollar sign or
    // backslash gets a backslash; then the desktop file's string rule doubles each backslash. So a
    // quote ends up behind two backslashes, and one backslash becomes four. A percent sign is
    // doubled, since a single one starts a field code such as %f.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/opt/星澜 云点播/xinglan vod", R"("/opt/星澜 云点播/xinglan vod" %f)"},
        {R"(/a"b`c$d\e)", R"("/a\\"b\\`c\\$d\\\\e" %f)"},
        {"/100%/p", R"("/100%%/p" %f)"},
    };
    for (const auto& [path, exec] : cases) EXPECT_EQ(DesktopExecValue(path), exec) << path;
}

// Runs a program with extra environment, its output captured; stderr discarded. The alarm ends
// a program that hangs.
struct Ran {
    // The raw value from waitpid, where 0 means a normal exit with code 0. It stays -1 if no pipe
    // could be made, so a check for 0 fails then too.
    int status = -1;
    std::string out;
};
Ran RunProgram(const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env = {}) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_fds[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        // Done after the caller's variables are set, so it wins over them. With a desktop named
        // here, gio could prefer that desktop's own list to the plain mimeapps.list under test.
        unsetenv("XDG_CURRENT_DESKTOP");
        // A pending alarm survives execvp, so it still ends the program that replaces this child.
        alarm(30);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    // The parent has to give up its write end, or the read loop below would never see the end of
    // the output.
    close(pipe_fds[1]);
    Ran run;
    char buffer[4096];
    // Reads to the end before waiting: a child that fills the pipe blocks until someone reads, so
    // waiting first could hang both.
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    waitpid(child, &run.status, 0);
    return run;
}

bool OnPath(const std::string& tool) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string dir; std::getline(path, dir, ':');)
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
    return false;
}

TEST(DesktopAssociation, EntryForAPathWithBlanksAndChineseIsValid) {
    Home home;
    ASSERT_TRUE(home.Associate().ok);
    const std::string entry = ReadAll(DesktopEntryPath(home.xdg, kAppId));
    EXPECT_NE(entry.find("\nExec=\"" + home.program + "\" %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=application/x-bittorrent;\n"), std::string::npos);
    // The skip comes after the text checks, so they still run on machines without the validator.
    if (!OnPath("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate not installed";
    const Ran check = RunProgram({"desktop-file-validate", DesktopEntryPath(home.xdg, kAppId)});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out, "");  // no warnings or hints either
}

TEST(DesktopAssociation, BadInputIsRefusedAndWritesNothing) {
    Home home;
    const std::string png = Png(64);
    // Each row has one fault: an unsupported extension, a relative path, invalid UTF-8, a line
    // break that would split the Exec line, an icon that is no PNG, and no icon.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {home.program, "mp4", png},
        {"relative/path", "torrent", png},
        {"/bad/\xff\xfe", "torrent", png},
        {"/line\nbreak", "torrent", png},
        {home.program, "torrent", "GIF89a not a png at all"},
        {home.program, "torrent", ""},
    };
    for (const auto& [program, extension, icon] : cases) {
        const auto result = AssociateExtension(App(program, icon), extension, home.xdg);
        EXPECT_FALSE(result.ok) << program << " " << extension;
        EXPECT_FALSE(result.error.empty());
    }
    EXPECT_FALSE(AssociateExtension(App(home.program, png), "torrent", XdgDirs{}).ok);
    EXPECT_FALSE(RemoveAssociation(App(home.program, png), "mp4", home.xdg).ok);
    // Empty although Home made its two folders, as Snapshot leaves folders out.
    EXPECT_TRUE(Snapshot(home.dir.path()).empty());
}

TEST(DesktopAssociation, HugeListIsRefusedUntouched) {
    Home home;
    // One comment line of 1048576 characters takes the list just over one megabyte. The list is
    // well formed, so its size is the reason to refuse it.
    const std::string huge = "[Default Applications]\n# " + std::string(1 << 20, 'x') + "\n";
    home.SetList(huge);
    const auto result = home.Associate();
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(MimeAppsListPath(home.xdg)), std::string::npos) << result.error;
    EXPECT_EQ(home.List(), huge);
    // The one file is the list itself: no desktop entry, icon or remembered state may be left from
    // the refused attempt.
    EXPECT_EQ(Snapshot(home.dir.path()).size(), 1u);
}

TEST(DesktopAssociation, LinkedListKeepsItsLinkAndTheTargetIsEdited) {
    Home home;
    const std::string target = home.dir.Write("dotfiles/mimeapps.list", "[Other]\nk=v\n");
    // The link is relative to the config folder. A new file renamed over the link's own path would
    // replace the link, so the writer has to follow it to the target first.
    fs::create_symlink("../dotfiles/mimeapps.list", MimeAppsListPath(home.xdg));
    ASSERT_TRUE(home.Associate().ok);
    EXPECT_TRUE(fs::is_symlink(MimeAppsListPath(home.xdg)));
    EXPECT_NE(ReadAll(target).find(kOurs), std::string::npos);
    ASSERT_TRUE(home.Remove().ok);
    EXPECT_TRUE(fs::is_symlink(MimeAppsListPath(home.xdg)));
    EXPECT_EQ(ReadAll(target), "[Other]\nk=v\n");
}

TEST(DesktopAssociation, UnwritablePlacesFailAndLeaveNothingHalfDone) {
    using fs::perms;
    const perms read_only = perms::owner_read | perms::group_read | perms::others_read;
    // Names in such a folder can be listed and opened, but none can be created, renamed or
    // deleted.
    const perms closed_dir = read_only | perms::owner_exec | perms::group_exec | perms::others_exec;
    enum Where { kList, kConfigDir, kDataDir };
    for (const Where where : {kList, kConfigDir, kDataDir}) {
        SCOPED_TRACE(where);
        Home home;
        home.OpenToAll();
        const std::string list = "[Default Applications]\napplication/x-bittorrent=e.desktop;\n";
        home.SetList(list);
        // The folder stays writable here, so renaming a new file over the list would succeed. The
        // refusal has to come from the list's own permissions.
        if (where == kList) fs::permissions(MimeAppsListPath(home.xdg), read_only);
        if (where == kConfigDir) fs::permissions(home.xdg.config_home, closed_dir);
        if (where == kDataDir) fs::permissions(home.xdg.data_home, closed_dir);
        const auto before = Snapshot(home.dir.path());
        EXPECT_FALSE(testkit::RunAsUnprivileged([&] { return home.Associate().ok; }));
        // With the list or the config folder closed, the data folder still takes writes. Whatever
        // was put there before the failure must have been taken back.
        EXPECT_EQ(Snapshot(home.dir.path()), before);
        // The same child may write where it is allowed, so the failure is the folder's doing.
        if (where == kList) {
            fs::permissions(MimeAppsListPath(home.xdg), perms::all);
            EXPECT_TRUE(testkit::RunAsUnprivileged([&] { return home.Associate().ok; }));
        }
    }
}

// ---- With the desktop's own tools ----

struct Desktop : Home {
    testkit::TempDir system;  // stands in for /usr/share and /etc/xdg
    std::vector<std::pair<std::string, std::string>> env;

    Desktop() {
        fs::create_directories(system.path() / "data");
        fs::create_directories(system.path() / "config");
        // The type of a *.torrent file comes from the shared MIME database; nothing else of
        // the system's may take part.
        if (fs::exists("/usr/share/mime/mime.cache"))
            fs::create_directory_symlink("/usr/share/mime", system.path() / "data/mime");
        // The home folders are the ones Associate writes to, and the system folders point into the
        // temporary directory. LC_ALL=C keeps gio's messages in English, which GioDefault relies
        // on.
        env = {{"XDG_DATA_HOME", xdg.data_home},
               {"XDG_CONFIG_HOME", xdg.config_home},
               {"XDG_DATA_DIRS", system.str() + "/data"},
               {"XDG_CONFIG_DIRS", system.str() + "/config"},
               {"GIO_USE_VFS", "local"},
               {"LC_ALL", "C"}};
    }
    // The desktop id gio names as the default for torrents.
    std::string GioDefault() const {
        const std::string out = RunProgram({"gio", "mime", kMime}, env).out;
        // The id is the last word of the first line, so a line ending in "earlier.desktop" gives
        // just that. Any other first line means no default and gives an empty string.
        const std::string first = out.substr(0, out.find('\n'));
        if (!first.starts_with("Default application")) return "";
        return first.substr(first.rfind(' ') + 1);
    }
};

TEST(DesktopAssociation, GioTakesItAsDefaultOpensTorrentsWithItAndGoesBack) {
    if (!OnPath("gio")) GTEST_SKIP() << "gio not installed";
    Desktop desktop;
    // The program: a script that notes its arguments, in a folder whose name needs quoting.
    const std::string noted = desktop.dir.str() + "/noted.txt";
    // The folder name has blanks, a dollar sign, backticks and a final backslash. A mistake in
    // either escaping layer would make gio look for a different path. The script appends one line
    // per argument.
    desktop.program = desktop.dir.Write("星澜 播放器 $HOME `x` \\/xinglan vod",
                                        "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + noted + "'\n");
    fs::permissions(desktop.program, fs::perms::owner_all);
    desktop.dir.Write("data/applications/earlier.desktop",
                      "[Desktop Entry]\nType=Application\nName=Earlier\nExec=true %f\n"
                      "MimeType=application/x-bittorrent;\n");
    desktop.SetList("[Default Applications]\napplication/x-bittorrent=earlier.desktop;\n");
    // Shows that gio reads this test's folders before anything is associated, so the change seen
    // below comes from Associate.
    ASSERT_EQ(desktop.GioDefault(), "earlier.desktop");

    ASSERT_TRUE(desktop.Associate().ok);
    EXPECT_EQ(desktop.GioDefault(), kDesktopFileId);
    if (fs::exists(desktop.system.path() / "data/mime")) {
        const std::string torrent = desktop.dir.Write("种子 文件.torrent", "d4:infod4:name1:aee");
        const Ran open = RunProgram({"gio", "open", torrent}, desktop.env);
        EXPECT_EQ(open.status, 0);
        // gio open may return before the script has written, hence the wait. The text must be the
        // full path on one line: a path split at its blank would arrive as two arguments and give
        // two lines.
        EXPECT_TRUE(testkit::WaitUntil([&] { return ReadAll(noted) == torrent + "\n"; }))
            << ReadAll(noted);
    }

    ASSERT_TRUE(desktop.Remove().ok);
    EXPECT_EQ(desktop.GioDefault(), "earlier.desktop");
}

}  // namespace
}  // namespace xl
