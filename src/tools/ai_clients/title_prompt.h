#pragma once
// The prompt a title model gets: the job's rule, its affixes as lines, then the source title.
#include <string>

namespace quvix::tools::ai {

struct JobPrompt {
  std::string prompt;
  std::string qianzhui_cn;
  std::string houzhui_cn;
  std::string qianzhui_en;
  std::string houzhui_en;
};

std::string BuildTitlePrompt(const JobPrompt& job, const std::string& title_cn);

}  // namespace quvix::tools::ai
