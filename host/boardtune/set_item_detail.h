// Names the set path's checks and its apply/read-back share: the ratio
// items of each core type and how an item is named in a message.
#pragma once

#include <string>

#include "host/boardtune/item_format.h"

namespace boardtune {
namespace set_detail {

// By core type: 0 the performance cores, 1 the efficient cores.
inline const char* const SelectName[2] = {"Physical performance core select", "Physical efficient core select"};
inline const char* const RatioName[2] = {"Performance Core Ratio", "Efficient Core Ratio"};

inline std::string NameOf(const ItemDescriptor& d) { return d.name != nullptr ? d.name : Hex32(d.id); }
inline std::string Quoted(const ItemDescriptor& d) { return "\"" + NameOf(d) + "\""; }

}  // namespace set_detail
}  // namespace boardtune
