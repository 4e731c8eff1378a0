// The server's one user of the item library and the board: a thread that
// samples the sensors, the package power and its limits, the fans' duty,
// the watchdog and every item at an interval of board time, keeps the
// samples in a bounded history, and publishes the latest sample with the
// bodies the server answers with, built once per sample. Every call into
// the library, the sampler's and the page's edits alike, holds one lock:
// the items' callbacks are not safe to call from two threads at once.
#ifndef HOST_BOARDTUNE_SERVE_SAMPLER_H
#define HOST_BOARDTUNE_SERVE_SAMPLER_H

#include <stdint.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/boardtune/item_host.h"
#include "host/boardtune/item_units.h"
#include "host/boardtune/sensors_view.h"
#include "host/boardtune/serve/history.h"
#include "host/boardtune/serve/item_edit.h"
#include "sim/devices/watchdog_board.h"

namespace boardtune {
namespace serve {

// One series of the history: a sensor (key = its item ID), the package
// power and its two limits, or a fan's duty.
struct SeriesInfo {
  std::string key;   // "0x06030012", "package", "pl1", "pl2", "duty:CPU Fan"
  std::string name;  // "CPU", "Package power", "PL1", "PL2", "CPU Fan"
  std::string unit;  // "C", "rpm", "mV", "W", "%"
  std::string kind;  // "temperature", "fan", "voltage", "power", "duty"
};

struct ItemSample {
  HostItem item;
  ItemStatus status;
  std::vector<SubValue> subValues;  // list-valued voltages
};

struct PowerSample {
  bool measured = false;  // false until two samples bound an interval
  double packageWatts = 0;
  double tdpWatts = 0, pl1Watts = 0, pl2Watts = 0;
  bool pl1Enabled = false, pl2Enabled = false, locked = false;
};

struct FanSample {
  std::string name;  // the speed sensor's name
  double duty = 0;   // 0..1, what the fan's controller asks for
};

struct Snapshot {
  uint64_t sequence = 0;
  uint64_t boardTimeUs = 0;
  std::vector<ItemSample> items;
  std::vector<SensorReading> sensors;
  PowerSample power;
  std::vector<FanSample> fans;
  boardsim::watchdog::Status watchdog;
  std::string stateDirectory;
  std::map<std::string, std::string> options;   // board.conf
  std::vector<std::string> optionDifferences;   // waiting for a power cycle
  // What the server answers, built from the above once per sample.
  std::string itemsBody, sensorsBody, boardBody, metricsBody;
  std::vector<std::string> itemBodies;  // in the order of `items`
};

struct SamplerSettings {
  uint64_t intervalUs = 1000000;
  size_t historyCapacity = 3600;
  bool allowSet = false;
};

class Sampler {
 public:
  // Takes the first sample at once, so that the server has one to answer
  // with from its first request; the library must be loaded.
  explicit Sampler(const SamplerSettings& settings);
  ~Sampler();

  // Samples every interval on a thread of its own until Stop.
  void Start();
  void Stop();

  std::shared_ptr<const Snapshot> Latest() const;
  const History& Samples() const { return history_; }
  const std::vector<SeriesInfo>& Series() const { return series_; }
  const SamplerSettings& Settings() const { return settings_; }

  // An edit of the page, under the library lock; the items are read again
  // afterwards and published (no new history sample).
  EditResult Edit(const EditRequest& request);

  // One step of the thread: board time brought to the next sample's time,
  // then a sample. Public for the tests and the bench.
  void Tick();

 private:
  // Reads everything into a new snapshot and publishes it. With `tick`
  // the sample also goes into the history and measures the power.
  void Collect(bool tick);
  void Run();

  const SamplerSettings settings_;
  std::vector<HostItem> items_;
  ItemEdits edits_;
  std::vector<SeriesInfo> series_;
  History history_;

  std::mutex library_;  // every call into the item library and the board
  uint64_t lastEnergy_ = 0, lastEnergyUs_ = 0;
  bool haveEnergy_ = false;
  uint64_t nextSampleUs_ = 0;
  uint64_t sequence_ = 0;
  PowerSample lastPower_;

  mutable std::mutex published_;
  std::shared_ptr<const Snapshot> latest_;

  std::mutex stopLock_;
  std::condition_variable stopSignal_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace serve
}  // namespace boardtune

#endif  // HOST_BOARDTUNE_SERVE_SAMPLER_H
