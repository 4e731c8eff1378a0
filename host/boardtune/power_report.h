// `boardtune power`: the package's power figures as a host reads them from
// the processor's RAPL registers (units, power info, the two limits), and
// the package power sampled from the energy counter over board time.
#ifndef HOST_BOARDTUNE_POWER_REPORT_H
#define HOST_BOARDTUNE_POWER_REPORT_H

#include <stdint.h>

#include <string>

#include "host/boardtune/json_text.h"
#include "sim/board.h"

namespace boardtune {

struct PowerReport {
  uint32_t powerUnit = 0;   // MSR 0x606 bits 3:0: 1/2^PU W
  uint32_t energyUnit = 0;  // MSR 0x606 bits 12:8: 1/2^ESU J
  double tdpWatts = 0;
  double minimumWatts = 0;  // MSR 0x614 bits 30:16: the least the package's limits go to
  double maximumWatts = 0;  // MSR 0x614 bits 46:32: the most (0: no maximum)
  double powerLimit1Watts = 0;
  bool powerLimit1Enabled = false;
  double powerLimit2Watts = 0;
  bool powerLimit2Enabled = false;
  bool limitsLocked = false;  // MSR 0x610 bit 63
  double packageWatts = 0;    // energy used over the sample, per second
  uint32_t sampleMs = 0;
};

// Reads the registers and samples the energy counter over `sampleMs` of
// board time (the board sleeps that long; a wrap of the counter counts;
// 0 reads the registers alone).
PowerReport ReadPowerReport(boardsim::Board& board, uint32_t sampleMs);

// The report as aligned text lines, and as one JSON object with the fields
// tdpWatts, pl1Watts, pl1Enabled, pl2Watts, pl2Enabled, limitsLocked,
// packageWatts, sampleMs, powerUnit, energyUnit (watts to the milliwatt).
std::string PowerText(const PowerReport& report);
Json PowerJson(const PowerReport& report);

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_POWER_REPORT_H
