// A fresh directory under the system temp folder, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

namespace xl::testkit {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // Writes bytes to a file below the directory and gives its full path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    // Whole content of a file below the directory; empty when missing.
    std::string Read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

}  // namespace xl::testkit
