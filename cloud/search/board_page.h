// The pages of the request board ("留言求片"): the form with the latest posts, and the page
// that says why a post was not kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cloud/search/request_board.h"

namespace xl::cloud {

// The form and the posts, newest first, in CP936. available: the board's database works.
std::string BoardPage(const std::vector<BoardPost>& posts, bool available);

// Why a post was not kept, with the way back to the board, in CP936.
std::string BoardRefusalPage(std::string_view reason);

}  // namespace xl::cloud
