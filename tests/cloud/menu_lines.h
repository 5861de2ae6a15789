// Menu texts as the program's side menu reads them: CP936 lines split at CR LF, fields at "★".
#pragma once

#include <string>
#include <vector>

#include "platform/ansi_literal.h"

namespace xl::cloud::testing {

using MenuFields = std::vector<Text>;

// Every line, each split into its fields (CP936).
inline std::vector<MenuFields> MenuLines(const Bytes& text) {
    const Text star = Ansi("★");
    std::vector<MenuFields> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        if (end == Text::npos) end = text.size();
        MenuFields fields;
        const Text line = text.substr(start, end - start);
        for (size_t at = 0;;) {
            const size_t next = line.find(star, at);
            fields.push_back(line.substr(at, next - at));
            if (next == Text::npos) break;
            at = next + star.size();
        }
        lines.push_back(fields);
        start = end + 2;
    }
    return lines;
}

// The labels (UTF-8) of the lines that open programme pages, in menu order.
inline std::vector<std::string> ProgrammeLabels(const Bytes& text) {
    std::vector<std::string> names;
    for (const auto& f : MenuLines(text))
        if (f.size() == 4 && f[1].starts_with("html/play/") && f[2] == "so" &&
            f[3] == Ansi("蜂鸟电视"))
            names.push_back(codepage::AnsiToUtf8(f[0]));
    return names;
}

}  // namespace xl::cloud::testing
