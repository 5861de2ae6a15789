// Reading at most a bound of a file, and telling whether that was all of it.
#include "platform/bounded_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"
#include "testkit/unprivileged.h"

namespace xl {
namespace {

TEST(ReadFile, WholeRegularFilesUpToTheBoundAndWhyNot) {
    testkit::TempDir dir;
    constexpr std::size_t kMax = 100'000;
    const std::string exact(kMax, 'x');
    // A plain open of a fifo for reading blocks until a writer appears, and none ever does here,
    // so ReadFile must refuse it without waiting.
    const std::string fifo = dir.str() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = dir.Write("sparse", "");
    std::filesystem::resize_file(sparse, std::uintmax_t{1} << 33);  // 8 GiB, never read
    struct Case {
        std::string name, path;
        std::optional<ReadError> error;
        std::string bytes;
    };
    // Building the table also creates the files. A path that leads through a regular file counts
    // as missing, just like an absent name. Folders, fifos and devices fail as such, whatever
    // their size; /dev/zero would never reach an end.
    const std::vector<Case> cases = {
        {"missing", dir.str() + "/missing", ReadError::kMissing, ""},
        {"below a file", dir.Write("plain", "p") + "/below", ReadError::kMissing, ""},
        {"empty", dir.Write("empty", ""), std::nullopt, ""},
        {"exactly the bound", dir.Write("exact", exact), std::nullopt, exact},
        {"one byte more", dir.Write("more", exact + "y"), ReadError::kTooLarge, ""},
        {"far more", sparse, ReadError::kTooLarge, ""},
        {"a folder", dir.str(), ReadError::kFailed, ""},
        {"a fifo", fifo, ReadError::kFailed, ""},
        {"an endless device", "/dev/zero", ReadError::kFailed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WholeFile file = ReadFile(c.path, kMax);
        EXPECT_EQ(file.error, c.error);
        EXPECT_EQ(file.ok(), !c.error);
        // An error comes with no bytes at all, not even the part within the bound. Empty bytes
        // alone do not mean failure, though: the empty file succeeds with them.
        EXPECT_EQ(file.bytes, c.bytes);
    }
}

TEST(ReadFile, AFileNotOursToReadFails) {
    testkit::TempDir dir;
    const std::string path = dir.Write("secret", "abc");
    ::chmod(dir.str().c_str(), 0755);
    ::chmod(path.c_str(), 0600);
    // Root may read a file whatever its mode, so the check runs without privileges. The folder is
    // open to all, which leaves the file's own mode as the only obstacle.
    EXPECT_TRUE(
        testkit::RunAsUnprivileged([&] { return ReadFile(path, 10).error == ReadError::kFailed; }));
    ::chmod(path.c_str(), 0644);
    // The same read succeeds once the mode allows it, which shows that the failure above came from
    // the mode.
    EXPECT_TRUE(testkit::RunAsUnprivileged([&] { return ReadFile(path, 10).bytes == "abc"; }));
}

TEST(ReadFilePrefix, UpToTheBoundAndWhetherThatWasAll) {
    testkit::TempDir dir;
    struct Case {
        std::size_t size, bound;
        bool whole;
    };
    // The edges are a file exactly as long as the bound, which is whole, and one a single byte
    // longer, which is not: 10 of 10 against 10 of 11.
    const Case cases[] = {
        {0, 10, true},        {10, 10, true},           {11, 10, false},
        {200'000, 10, false}, {200'000, 200'000, true}, {200'001, 200'000, false},
    };
    for (const Case& c : cases) {
        std::string bytes(c.size, 'x');
        // A repeating alphabet instead of one letter, so that bytes read from a wrong offset or in
        // a wrong order show up in the comparison.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
        const std::string path = dir.Write("f", bytes);
        const auto prefix = ReadFilePrefix(path, c.bound);
        ASSERT_TRUE(prefix) << c.size;
        EXPECT_EQ(prefix->whole, c.whole) << c.size << " / " << c.bound;
        // substr stops at the end of the text, so a bound above the size expects the whole file.
        EXPECT_EQ(prefix->bytes, bytes.substr(0, c.bound)) << c.size;
    }
    EXPECT_FALSE(ReadFilePrefix((dir.path() / "missing").string(), 10));
    EXPECT_FALSE(ReadFilePrefix(dir.str(), 10));  // a folder reads as nothing
}

TEST(ReadFilePrefix, ForUpdateTheFileMustBeWritable) {
    testkit::TempDir dir;
    const std::string path = dir.Write("r", "abc");
    // Readable by everyone, writable by no one but root.
    ::chmod(dir.str().c_str(), 0755);
    ::chmod(path.c_str(), 0444);
    EXPECT_TRUE(testkit::RunAsUnprivileged([&] { return ReadFilePrefix(path, 10).has_value(); }));
    // Only the open mode differs from the call before, so the refusal comes from the missing write
    // permission, although the prefix itself could be read.
    EXPECT_FALSE(testkit::RunAsUnprivileged(
        [&] { return ReadFilePrefix(path, 10, OpenFor::kUpdate).has_value(); }));
}

}  // namespace
}  // namespace xl
