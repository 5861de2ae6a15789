// PCRE2 over CP936 bytes (8-bit, no UTF): all non-overlapping matches in order.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xl {

struct RegexMatch {
    // groups[0] is the whole match, groups[n] the text of group n (empty when it did not take
    // part).
    std::vector<std::string> groups;
    const std::string& Group(size_t n) const;
};

class Regex {
  public:
    // An invalid pattern gives a Regex that never matches.
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool IsValid() const;
    // Every non-overlapping match in order. A subject that hits the match limit ends the search
    // with the matches found so far, so a hostile page cannot hang the caller.
    std::vector<RegexMatch> FindAll(std::string_view subject) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace xl
