/*
 * Ties a uniquely named directory to an object's lifetime, with binary-mode helpers that take
 * names relative to it.
 */
#include "testkit/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace xl::testkit {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xl-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Taking an error code keeps the destructor from throwing.
    std::error_code ec;
    // Tests may leave read-only folders behind; give write access back before removing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // the path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
}

std::string TempDir::Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream out;
    // An unopened file inserts nothing, which leaves the result empty.
    out << in.rdbuf();
    return out.str();
}

}  // namespace xl::testkit
