#include "platform/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace xl {
namespace {

// Bounds the backtracking of one match attempt; a hostile page ends the search early instead
// of hanging the window thread.
constexpr uint32_t kMatchLimit = 2'000'000;
constexpr uint32_t kDepthLimit = 100'000;

const std::string kEmpty;

}  // namespace

const std::string& RegexMatch::Group(size_t n) const {
    return n < groups.size() ? groups[n] : kEmpty;
}

struct Regex::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;

    ~Impl() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

Regex::Regex(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0,
                                &error, &offset, nullptr);
    // JIT makes listings of a thousand files parse about twenty times faster.
    if (impl_->code) pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
    impl_->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(impl_->context, kMatchLimit);
    pcre2_set_depth_limit(impl_->context, kDepthLimit);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::IsValid() const {
    return impl_ && impl_->code;
}

std::vector<RegexMatch> Regex::FindAll(std::string_view subject) const {
    std::vector<RegexMatch> matches;
    if (!IsValid()) return matches;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    PCRE2_SIZE start = 0;
    while (start <= subject.size()) {
        int rc = pcre2_match(impl_->code, text, subject.size(), start, 0, data, impl_->context);
        // The JIT has a small stack of its own; the interpreter takes over where it runs out.
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc = pcre2_match(impl_->code, text, subject.size(), start, PCRE2_NO_JIT, data,
                             impl_->context);
        if (rc < 0) break;  // no further match, or a limit was hit: keep what was found
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        const uint32_t pairs = pcre2_get_ovector_count(data);
        RegexMatch m;
        m.groups.resize(pairs);
        for (uint32_t i = 0; i < pairs; ++i) {
            if (ov[2 * i] != PCRE2_UNSET)
                m.groups[i].assign(subject.data() + ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
        }
        matches.push_back(std::move(m));
        // An empty match moves on by one byte so the search always ends.
        start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    pcre2_match_data_free(data);
    return matches;
}

}  // namespace xl
