// The server notice: seven "|"-separated fields, Base64 of their CP936 bytes between "((" and
// "))" on the notice page.
#pragma once

#include <array>
#include <string>

#include "cloud/service_config.h"

namespace xl::cloud {

// The program's own title; a notice with another newest title makes it offer an update.
inline constexpr const char* kCurrentTitle = "星澜云点播 V9.2 正式版";

// The seven fields (UTF-8): the configured ones, the rest defaults under web_base.
std::array<std::string, kNoticeFieldCount> NoticeFields(const ServiceConfig& config,
                                                        const std::string& web_base);
// The notice text in CP936.
std::string NoticeText(const std::array<std::string, kNoticeFieldCount>& fields);
// The notice page in CP936.
std::string NoticePage(const std::array<std::string, kNoticeFieldCount>& fields);

}  // namespace xl::cloud
