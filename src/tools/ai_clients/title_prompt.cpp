// Prompt assembly for title orders of both kinds.
#include "tools/ai_clients/title_prompt.h"

namespace quvix::tools::ai {

// Builds the prompt on a copy of the job's text: each affix that is set gets its own labelled
// line, an empty one leaves no line, and the source title closes the prompt after a blank line and
// its heading.
std::string BuildTitlePrompt(const models::AiPrompt& job, const std::string& title_cn) {
  std::string text = job.text;
  const std::pair<const char*, const std::string*> affixes[] = {{"- 英文前缀: ", &job.prefix_en},
                                                                {"- 中文前缀: ", &job.prefix_cn},
                                                                {"- 中文后缀: ", &job.suffix_cn},
                                                                {"- 英文后缀: ", &job.suffix_en}};
  for (const auto& [label, value] : affixes)
    if (!value->empty()) text += "\n" + std::string(label) + *value;
  return text + "\n\n【待优化标题】：\n" + title_cn;
}

}  // namespace quvix::tools::ai
