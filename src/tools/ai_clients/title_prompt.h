#pragma once
// The prompt a title model gets: the job's rule, its affixes as lines, then the source title.
#include <string>

#include "models/ai_records.h"

namespace quvix::tools::ai {

std::string BuildTitlePrompt(const models::AiPrompt& job, const std::string& title_cn);

}  // namespace quvix::tools::ai
