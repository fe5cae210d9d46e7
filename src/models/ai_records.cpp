// Small helpers of the AI records.
#include "models/ai_records.h"

namespace quvix::models {

// Puts the same reason in both texts and leaves the other fields at their defaults.
AiOrderOutcome UnfinishedOutcome(const std::string& reason) {
  AiOrderOutcome outcome;
  outcome.result_cn = reason;
  outcome.fail_reason = reason;
  return outcome;
}

// Cells are positional, so any column headings must follow this order.
std::vector<std::string> ExportCells(const AiOrderExportLine& line) {
  return {std::to_string(line.id), line.model_number, line.title_cn, line.result_cn, line.result_en};
}

}  // namespace quvix::models
