// The history answer read with the record pattern: the service's form, spacing that differs,
// missing fields, names encoded twice, and what a double-click plays.
#include "app/history_page.h"

#include <gtest/gtest.h>

#include "platform/ansi_literal.h"

namespace xl {
namespace {

std::string Record(const std::string& name, const std::string& src) {
    return R"({"gcid":"G", "url_hash": "U", "from": "F", "cid":"C", "file_name": ")" + name +
           R"(", "src_url": ")" + src + R"(", "file_size": 123})";
}

TEST(HistoryPage, RecordsAsTheServiceListsThem) {
    const std::string body = R"({"ret": 0, "history_play_list": [)" +
                             Record("%E7%AC%AC1%E9%9B%86.webm", "bt://ABC/0") + ", " +
                             Record("%25E6%2598%259F.mkv", "http://e.com/a%20b.mkv") + "]}";
    const auto rows = ParseHistoryPage(body);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, Ansi("第1集.webm"));
    EXPECT_EQ(rows[0].address, "bt://ABC/0");
    EXPECT_EQ(rows[1].name, Ansi("星.mkv"));  // encoded twice, decoded twice
    EXPECT_EQ(rows[1].address, "http://e.com/a b.mkv");
    EXPECT_EQ(PlayableHistoryAddress(rows[0].address), "magnet:?xt=urn:btih:ABC/0");
}

TEST(HistoryPage, WhatDoesNotFitGivesNoRow) {
    const std::vector<std::string> bodies = {
        "",
        R"({"ret": 1, "history_play_list": []})",
        // No "//" anywhere: no rows even when a record would fit.
        Record("a", "b"),
        // No blank after "file_name":, a field missing.
        "//" +
            std::string(
                R"({"gcid":"G", "url_hash": "U", "from": "F", "cid":"C", "file_name":"a", "src_url": "b", "file_size": 1})"),
        "//" +
            std::string(
                R"({"gcid":"G", "url_hash": "U", "cid":"C", "file_name": "a", "src_url": "b", "file_size": 1})"),
    };
    for (const auto& body : bodies) EXPECT_TRUE(ParseHistoryPage(body).empty()) << body;
    EXPECT_EQ(HistoryPageAddress("http://v", 200),
              "http://v/req_history_play_list/req_num/100/req_offset/200");
}

}  // namespace
}  // namespace xl
