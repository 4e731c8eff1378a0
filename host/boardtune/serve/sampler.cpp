// The sampler thread and the snapshots it publishes.
#include "host/boardtune/serve/sampler.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "host/boardtune/item_buffers.h"
#include "host/boardtune/item_format.h"
#include "host/boardtune/power_report.h"
#include "host/boardtune/serve/api.h"
#include "host/boardtune/serve/metrics.h"
#include "sim/board.h"
#include "sim/devices/smbus_board.h"
#include "sim/devices/super_io_board.h"

namespace boardtune {
namespace serve {

namespace {

// The MSR that Collect reads for the package's energy counter; it uses the low 32 bits.
constexpr uint32_t PackageEnergyStatus = 0x611;

// The fan headers of the board in the order of the fan speed sensors, with
// the IDs of those sensors.
struct FanHeaderOf {
  uint32_t sensorId;
  boardsim::superio::FanHeader header;
};
// SeriesOf and Collect both walk this table from the top, which keeps the duty series and the duty
// values in the same order.
constexpr FanHeaderOf FanHeaders[] = {
    {0x06040013, boardsim::superio::CpuFan},
    {0x06040050, boardsim::superio::CpuOptFan},
    {0x06040051, boardsim::superio::Chassis1Fan},
    {0x06040059, boardsim::superio::Chassis2Fan},
};

const char* KindOfSensor(Unit unit) {
  switch (unit) {
    case Unit::Celsius: return "temperature";
    case Unit::Rpm: return "fan";
    default: return "voltage";
  }
}

// Reads an item that is not among the sensors. An item with a list of sub-values needs a buffer
// attached to its status before GetValue; any other is read directly.
ItemSample ReadOne(const HostItem& item) {
  ItemSample sample{item, ItemStatus{}, {}};
  if (!IsSubValueItem(item.descriptor.id)) {
    GetValue(item, &sample.status);
    return sample;
  }
  ItemBuffer table;
  table.bytes.resize(SubValueTableEntries * sizeof(uint32_t));
  // Every entry starts as the end mark, so entries that the read leaves untouched do not pass for
  // values.
  for (size_t at = 0; at < table.bytes.size(); at += sizeof(uint32_t)) {
    std::memcpy(table.bytes.data() + at, &ItemBufferEnd, sizeof(uint32_t));
  }
  table.size = static_cast<uint32_t>(table.bytes.size());
  AttachItemBuffer(&table, &sample.status);
  GetValue(item, &sample.status);
  // The table is local to this call while the sample lives on in the snapshot, so the reference to
  // the buffer is dropped before returning.
  sample.status.buffer = 0;
  if (HasValue(sample.status.status)) {
    // The size reported in the status is capped at what was allocated, and the division drops a
    // partial entry: 10 bytes give 2 entries.
    std::vector<uint32_t> entries(std::min<size_t>(table.bytes.size(), sample.status.bufferSize) / sizeof(uint32_t));
    if (!entries.empty()) std::memcpy(entries.data(), table.bytes.data(), entries.size() * sizeof(uint32_t));
    sample.subValues = ParseSubValueTable(entries.data(), entries.size());
  }
  return sample;
}

// Converts by way of thousandths of the unit: 45500 becomes 45.5. A reading without a value or a
// known quantity becomes NaN, which still fills its place in the history row.
float InUnit(const SensorReading& reading) {
  if (!HasValue(reading.status.status)) return NAN;
  int64_t milli = 0;
  if (!QuantityOfValue(ScaleOf(reading.descriptor), reading.status.value, &milli)) return NAN;
  return static_cast<float>(static_cast<double>(milli) / 1000.0);
}

// The series are the sensors the library registered, then the power and
// the fans' duty.
std::vector<SeriesInfo> SeriesOf(const std::vector<HostItem>& items) {
  // The order here is a contract with Collect, which adds its history values by position: sensors,
  // package power, PL1, PL2, then duties. A series added here needs its value added there at the
  // same place.
  std::vector<SeriesInfo> series;
  for (const SensorReading& reading : ReadSensors(items)) {
    const ItemDescriptor& d = reading.descriptor;
    const Unit unit = ScaleOf(d).unit;
    series.push_back({Hex32(d.id), d.name != nullptr ? d.name : Hex32(d.id),
                      unit == Unit::Celsius ? "C" : UnitSymbol(unit), KindOfSensor(unit)});
  }
  series.push_back({"package", "Package power", "W", "power"});
  series.push_back({"pl1", "PL1", "W", "power"});
  series.push_back({"pl2", "PL2", "W", "power"});
  for (const FanHeaderOf& fan : FanHeaders) {
    for (const HostItem& item : items) {
      if (item.descriptor.id == fan.sensorId && item.descriptor.name != nullptr) {
        series.push_back({std::string("duty:") + item.descriptor.name, item.descriptor.name, "%", "duty"});
      }
    }
  }
  return series;
}

}  // namespace

// The initializers depend on the order in which the header declares the members: items_ must exist
// before edits_ and series_, and series_ before history_, which takes its number of series.
Sampler::Sampler(const SamplerSettings& settings)
    : settings_(settings), items_(RegisteredItems()), edits_(items_), series_(SeriesOf(items_)),
      history_(settings.historyCapacity, series_.size()) {
  {
    boardsim::Board& board = boardsim::Current();
    std::lock_guard<std::mutex> guard(library_);
    // The board's record of the last million accesses is for tests; in a
    // server that runs for hours it would only fill some 50 MiB.
    board.SetTraceEnabled(false);
    // The schedule starts at the board's present time; Tick adds one interval to it per step.
    nextSampleUs_ = board.NowUs();
  }
  Collect(true);
}

// Destroying a std::thread that is still joinable would end the process, so the thread is joined
// first.
Sampler::~Sampler() { Stop(); }

void Sampler::Start() {
  std::lock_guard<std::mutex> guard(stopLock_);
  // A second Start while the thread exists does nothing. After Stop has joined it, Start can begin
  // a new one, which is why stopping_ is cleared.
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { Run(); });
}

void Sampler::Stop() {
  {
    // The flag is set under the lock so that Run cannot miss it between testing it and going to
    // sleep. The lock is released before the join, because Run needs it to wake up and leave.
    std::lock_guard<std::mutex> guard(stopLock_);
    stopping_ = true;
  }
  stopSignal_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// The lock covers just the copy of the pointer. A caller keeps its snapshot alive while newer ones
// are published, and the pointer is never null once the constructor is done.
std::shared_ptr<const Snapshot> Sampler::Latest() const {
  std::lock_guard<std::mutex> guard(published_);
  return latest_;
}

void Sampler::Run() {
  const auto interval = std::chrono::microseconds(settings_.intervalUs);
  auto next = std::chrono::steady_clock::now() + interval;
  std::unique_lock<std::mutex> lock(stopLock_);
  // wait_until returns the value of stopping_: false means the time for a sample has come, true
  // ends the loop.
  while (!stopSignal_.wait_until(lock, next, [this] { return stopping_; })) {
    // The lock is not held during a sample, so Stop can set its flag without waiting for the
    // sample to end.
    lock.unlock();
    Tick();
    lock.lock();
    // A sample that ran late does not make the next ones hurry.
    const auto now = std::chrono::steady_clock::now();
    next += interval;
    // With an interval of 1 s, a sample due at 10 s that ends at 12.5 s moves the next one to 13.5
    // s instead of the missed 11 s.
    if (next < now) next = now + interval;
  }
}

void Sampler::Tick() {
  {
    std::lock_guard<std::mutex> guard(library_);
    boardsim::Board& board = boardsim::Current();
    nextSampleUs_ += settings_.intervalUs;
    // Board time passes as real time does while the server runs; another
    // process that let time pass already counts.
    const uint64_t now = board.NowUs();
    // If the sample is due at 5000000 and the board stands at 4200000, time advances by 800000. If
    // the board is already at 5300000, nothing is added and the schedule moves up to 5300000.
    if (now < nextSampleUs_) board.AdvanceUs(nextSampleUs_ - now);
    nextSampleUs_ = std::max(nextSampleUs_, board.NowUs());
  }
  // Called after the guard is gone: Collect locks library_ itself, and a std::mutex must not be
  // locked twice by one thread.
  Collect(true);
}

EditResult Sampler::Edit(const EditRequest& request) {
  EditResult result;
  {
    std::lock_guard<std::mutex> guard(library_);
    result = edits_.Edit(request);
  }
  // Collect runs on the caller's thread after the library lock is released, so when Edit returns,
  // Latest gives a snapshot read after the edit. Other outcomes publish nothing.
  if (result.outcome == EditOutcome::Done || result.outcome == EditOutcome::Failed) Collect(false);
  return result;
}

// Works in three stages: it reads the board under library_, builds the answers without that lock,
// and swaps in the result under published_. Readers therefore never wait for a board read.
void Sampler::Collect(bool tick) {
  auto snapshot = std::make_shared<Snapshot>();
  {
    std::lock_guard<std::mutex> guard(library_);
    boardsim::Board& board = boardsim::Current();
    snapshot->sensors = ReadSensors(items_);
    for (const HostItem& item : items_) {
      bool sensor = false;
      // An item that is also a sensor takes over the reading made above rather than being read
      // again, so both lists of one snapshot agree.
      for (const SensorReading& reading : snapshot->sensors) {
        if (reading.descriptor.id == item.descriptor.id) {
          snapshot->items.push_back({item, reading.status, {}});
          sensor = true;
        }
      }
      if (!sensor) snapshot->items.push_back(ReadOne(item));
    }
    if (tick) {
      const PowerReport report = ReadPowerReport(board, 0);
      PowerSample power;
      power.tdpWatts = report.tdpWatts;
      power.pl1Watts = report.powerLimit1Watts;
      power.pl1Enabled = report.powerLimit1Enabled;
      power.pl2Watts = report.powerLimit2Watts;
      power.pl2Enabled = report.powerLimit2Enabled;
      power.locked = report.limitsLocked;
      const uint64_t energy = board.MsrRead(PackageEnergyStatus) & 0xFFFFFFFFu;
      const uint64_t nowUs = board.NowUs();
      // The first sample has no earlier counter value to compare with, and without elapsed board
      // time the division below would be by zero; in both cases measured stays false.
      if (haveEnergy_ && nowUs > lastEnergyUs_) {
        // The counter is 32 bits wide: the difference modulo 2^32 counts
        // across a wrap.
        const uint64_t used = (energy - lastEnergy_) & 0xFFFFFFFFu;
        power.measured = true;
        // The counter's unit is 2^-energyUnit joules. With energyUnit 14, a difference of 1638400
        // is 100 J, and over 2000000 microseconds that is 50 W.
        power.packageWatts = std::ldexp(static_cast<double>(used), -static_cast<int>(report.energyUnit)) /
                             (static_cast<double>(nowUs - lastEnergyUs_) / 1e6);
      }
      haveEnergy_ = true;
      lastEnergy_ = energy;
      lastEnergyUs_ = nowUs;
      lastPower_ = power;
    }
    // A refresh after an edit reuses the last tick's power and leaves the stored counter alone, so
    // the next tick still measures from the previous tick.
    snapshot->power = lastPower_;
    boardsim::superio::CurrentReadings(board);
    {
      // Chip returns a reference into the board's state, so the lock must be held for as long as
      // the duties are read through it.
      std::lock_guard<boardsim::BoardLock> hold(board.Lock());
      const boardsim::superio::ChipState& chip = boardsim::superio::Chip(board);
      for (const FanHeaderOf& fan : FanHeaders) {
        for (const HostItem& item : items_) {
          if (item.descriptor.id == fan.sensorId && item.descriptor.name != nullptr) {
            snapshot->fans.push_back({item.descriptor.name, chip.fans[fan.header].duty});
          }
        }
      }
    }
    snapshot->watchdog = boardsim::watchdog::Current(board);
    snapshot->stateDirectory = board.StateDirectory();
    snapshot->options = board.Options().All();
    snapshot->optionDifferences = board.HardwareOptionDifferences();
    snapshot->boardTimeUs = board.NowUs();
    // What the tool keeps of a run for its error reports would grow for as
    // long as the server runs: a sample's lines are of no use after it.
    board.ClearDebug();
    DropCapturedDebugTexts();
    boardsim::smbus::ClearTransactions(board);
    // Numbered while library_ is still held, so a higher number means a later reading of the
    // board.
    snapshot->sequence = ++sequence_;
  }
  if (tick) {
    std::vector<float> values;
    // The values follow the order of SeriesOf. Whatever cannot be measured goes in as NaN, since
    // leaving it out would shift the later values to the wrong series.
    for (const SensorReading& reading : snapshot->sensors) values.push_back(InUnit(reading));
    values.push_back(snapshot->power.measured ? static_cast<float>(snapshot->power.packageWatts) : NAN);
    values.push_back(static_cast<float>(snapshot->power.pl1Watts));
    values.push_back(static_cast<float>(snapshot->power.pl2Watts));
    for (const FanSample& fan : snapshot->fans) values.push_back(static_cast<float>(fan.duty * 100.0));
    history_.Add(snapshot->boardTimeUs, values);
  }
  // The bodies are built before publishing, as the snapshot is const to its readers from then on,
  // and outside library_, so that an edit need not wait for the text.
  BuildBodies(snapshot.get(), settings_.allowSet);
  snapshot->metricsBody = MetricsText(*snapshot);
  // If a tick numbered 7 gets here after an edit's refresh numbered 8, its snapshot is dropped,
  // though its values are already in the history.
  std::lock_guard<std::mutex> guard(published_);
  // An edit's refresh and a tick may finish in either order.
  if (!latest_ || latest_->sequence < snapshot->sequence) latest_ = snapshot;
}

}  // namespace serve
}  // namespace boardtune
