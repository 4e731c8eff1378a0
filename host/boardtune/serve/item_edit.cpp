// The page's edits through the tool's one set path.
#include "host/boardtune/serve/item_edit.h"

#include "host/boardtune/item_format.h"

namespace boardtune {
namespace serve {

// Turns an edit request into a SetRequest, has editor_ check and send it, and translates the
// verdict into an EditResult. Unknown and Refused return before the sent and answer records are
// filled in, Failed returns with its causes joined to the message, and the other verdicts go on to
// read the item back.
EditResult ItemEdits::Edit(const EditRequest& request) {
  SetRequest set;
  set.item = request.item;
  set.value = request.value;
  set.byIndex = request.byIndex;
  const SetResult done = editor_.Set(set);

  EditResult result;
  result.item = done.item;
  switch (done.verdict) {
    case SetVerdict::Unknown: result.outcome = EditOutcome::Unknown; break;
    case SetVerdict::Refused: result.outcome = EditOutcome::Refused; break;
    case SetVerdict::Failed: result.outcome = EditOutcome::Failed; break;
    case SetVerdict::Done:
    case SetVerdict::Pending:
    // Pending and Held also become Done, so the outcome alone does not tell the three apart.
    case SetVerdict::Held: result.outcome = EditOutcome::Done; break;
  }
  if (done.verdict == SetVerdict::Unknown || done.verdict == SetVerdict::Refused) {
    result.message = done.error;
    result.allowed = done.allowed;
    return result;
  }
  result.sent.value = done.sentValue;
  result.sent.operation = done.operation;
  result.answer.status = done.status;
  if (done.verdict == SetVerdict::Failed) {
    result.message = done.error;
    for (const std::string& cause : done.causes) result.message += "; cause: " + cause;
    return result;
  }
  result.message = "set " + done.name + " to " + done.valueText;
  if (!done.nowText.empty()) result.message += "; now " + done.nowText;
  for (const std::string& note : done.notes) result.message += "; " + note;
  // The item as it answers now, for the page's row.
  ItemStatus now{};
  GetValue(result.item, &now);
  // A read that gives no value leaves readBack false, but the edit stays Done because it was
  // already sent.
  if (HasValue(now.status)) {
    result.readBack = true;
    result.after = now;
  }
  return result;
}

}  // namespace serve
}  // namespace boardtune
