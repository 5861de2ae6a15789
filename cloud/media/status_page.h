// The conversions under way and the segment cache, for people (/status.html) and for the play
// page.
#pragma once

#include <string>
#include <vector>

#include "cloud/media/media_engine.h"

namespace xl::cloud {

std::string ConversionsJson(const std::vector<ConversionStatus>& list, int max,
                            const CacheStatus& cache);
// UTF-8 markup for RenderPage.
std::string ConversionsBody(const std::vector<ConversionStatus>& list, int max,
                            const CacheStatus& cache);

}  // namespace xl::cloud
