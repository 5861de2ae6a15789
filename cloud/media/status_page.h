// The conversions under way, for people (/status.html) and for the play page.
#pragma once

#include <string>
#include <vector>

#include "cloud/media/media_center.h"

namespace xl::cloud {

std::string ConversionsJson(const std::vector<ConversionStatus>& list, int max);
// UTF-8 markup for RenderPage.
std::string ConversionsBody(const std::vector<ConversionStatus>& list, int max);

}  // namespace xl::cloud
