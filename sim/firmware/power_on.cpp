// The firmware's power-on (see power_on.h).
#include "sim/firmware/power_on.h"

#include <time.h>

#include "sim/devices/watchdog_board.h"

namespace boardsim {
namespace {

constexpr const char* GlobalVariableGuid = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";
constexpr const char* SetupGuid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
constexpr uint8_t BootToFirmwareUi = 0x01;
// SetupLedData: "GLIMT WDL" at 3, the S0 and S5 switches at 4 and 5.
constexpr size_t WdlOffset = 3, S0Offset = 4, S5Offset = 5;

// Integer division drops the milliseconds: 1500 becomes second 1 and gives "1970-01-01 00:00:01
// UTC".
std::string UtcText(int64_t wallMs) {
  const time_t seconds = static_cast<time_t>(wallMs / 1000);
  struct tm parts;
#if defined(_WIN32)
  // The two platforms take these arguments in opposite order, result first here and source first
  // in gmtime_r, so the calls cannot be merged by name alone.
  gmtime_s(&parts, &seconds);
#else
  gmtime_r(&seconds, &parts);
#endif
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

// A switch byte lights its LED in states 0 and 2; 1, 3 and anything else
// leave it dark.
bool SwitchOn(uint8_t state) { return state == 0 || state == 2; }

void Watchdog(DeviceContext& board, PowerOnReport& report) {
  watchdog::Status before;
  report.watchdogReset = watchdog::TakeResetAtPowerOn(board, &before);
  report.watchdogResetWallMs = before.resetWallMs;
  report.watchdogWasRunning = before.running;
  if (report.watchdogReset) {
    report.lines.push_back("watchdog: the board was reset by the watchdog at " + UtcText(before.resetWallMs));
  } else if (before.running) {
    // Rounds up to whole seconds, so a watchdog with any time left never shows 0: 1 us reads as 1
    // s, and 2000001 us as 3 s.
    report.lines.push_back("watchdog: stopped by the power-on (" +
                           std::to_string((before.remainingUs + 999999) / 1000000) + " s were left)");
  } else {
    report.lines.push_back("watchdog: no reset by the watchdog");
  }
}

void SetupRequest(DeviceContext& board, PowerOnReport& report) {
  Variable* indications = board.FindVariable(GlobalVariableGuid, "OsIndications");
  // The order of the tests matters: the variable may be absent or hold no bytes, and byte 0 is
  // read only after both are ruled out.
  if (!indications || indications->data.empty() || !(indications->data[0] & BootToFirmwareUi)) {
    report.lines.push_back("setup: not requested, normal boot");
    return;
  }
  report.enteredSetup = true;
  // Clears only the request bit and keeps the others, so 0x05 becomes 0x04. SaveVariables then
  // stores the change; without it a later power-on could find the same request again.
  indications->data[0] = static_cast<uint8_t>(indications->data[0] & ~BootToFirmwareUi);
  board.SaveVariables();
  report.lines.push_back("setup: requested by OsIndications bit 0x01, entering the setup screen; request cleared");
}

void Lighting(DeviceContext& board, PowerOnReport& report) {
  const Variable* leds = board.FindVariable(SetupGuid, "SetupLedData");
  // S5Offset is the highest index read below, so at least 6 bytes are needed. Returning here
  // leaves the report's LED fields at their initializers, which the line's text repeats.
  if (!leds || leds->data.size() <= S5Offset) {
    report.lines.push_back("lighting: no SetupLedData, LEDs at their defaults (S0 on, S5 on)");
    return;
  }
  report.ledS0Held = leds->data[WdlOffset] == 1;
  report.ledS0On = SwitchOn(leds->data[S0Offset]);
  report.ledS5On = SwitchOn(leds->data[S5Offset]);
  report.lines.push_back(std::string("lighting: RGB LED S0 ") + (report.ledS0On ? "on" : "off") + " (state " +
                         std::to_string(leds->data[S0Offset]) + "), S5 " + (report.ledS5On ? "on" : "off") +
                         " (state " + std::to_string(leds->data[S5Offset]) + "), GLIMT WDL " +
                         std::to_string(leds->data[WdlOffset]));
}

}  // namespace

PowerOnReport PowerOn(DeviceContext& board) {
  // Held across all three steps, so that they act on one state of the board. Their order is also
  // the order of report.lines.
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  PowerOnReport report;
  Watchdog(board, report);
  SetupRequest(board, report);
  Lighting(board, report);
  return report;
}

}  // namespace boardsim
