// The JSON the server answers with (docs/serve.md): the items with their
// values, ranges and options in their units, one item, the sensors with
// the package power and the fans' duty, the board (its options and the
// watchdog), the history since a board time, and the outcome of an edit.
#ifndef HOST_BOARDTUNE_SERVE_API_H
#define HOST_BOARDTUNE_SERVE_API_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/boardtune/json_text.h"
#include "host/boardtune/serve/history.h"
#include "host/boardtune/serve/item_edit.h"
#include "host/boardtune/serve/sampler.h"

namespace boardtune {
namespace serve {

// The most samples one history answer holds; "more" says when later ones
// were left for the next request.
constexpr size_t MaxHistoryAnswer = 20000;

// An item of a snapshot: the fields of `boardtune get --json` and group,
// kind, rangeText, allowed, settable, writeOnly, statusText (and subValues
// for the list-valued voltages).
Json ItemObject(const ItemSample& sample);

// Fills the snapshot's itemsBody, itemBodies, sensorsBody and boardBody.
void BuildBodies(Snapshot* snapshot, bool allowSet);

// {"intervalSeconds", "capacity", "series": [...], "boardTimeSeconds": [...],
//  "values": [[...], ...], "more"}: NaN values as null.
std::string HistoryBody(const History::Slice& slice, const std::vector<SeriesInfo>& series,
                        const SamplerSettings& settings);

// The server's settings and the latest sample's board time.
std::string StatusBody(const Snapshot& latest, const SamplerSettings& settings, size_t samples);

// An edit's answer and its HTTP status: 200 done, 404 no such item, 422
// refused (with "allowed"), 502 the item answered a failure.
std::string EditBody(const EditResult& result, int* httpStatus);

// {"error": reason}, for refusals of the server itself.
std::string ErrorBody(const std::string& reason);

// Reads a board time in seconds for ?since=: at most 12 digits, a point
// and at most 9 decimals (finer than a microsecond is dropped); false
// otherwise.
bool ParseSince(const std::string& text, uint64_t* microseconds);

}  // namespace serve
}  // namespace boardtune

#endif  // HOST_BOARDTUNE_SERVE_API_H
