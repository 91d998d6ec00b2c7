// Fault soak: captures, scans, rolls and flash transfers over USB and LAN
// against kvsim with dropped datagrams, reply delays, refused opens, slow
// flash writes, and kvsim killed mid-transfer. Every call must return within
// its bound, every success must carry the instrument's known data, and every
// loss must be reported as a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KVHardDll.h"
#include "KVLANDll.h"
#include "tests/e2e_program/signal_fit.h"
#include "tests/support/kvsim_process.h"
#include "tests/support/scoped_env.h"

namespace {

using Clock = std::chrono::steady_clock;
using Channels = std::array<std::vector<uint16_t>, 4>;

constexpr uint32_t DEVICE = 0;
constexpr int SOAK_SECONDS = 110;  // KV_SOAK_SECONDS overrides
// Kept as text because it goes into the KV_LINK_TIMEOUT_MS environment variable.
constexpr const char* LINK_TIMEOUT_MS = "1000";
// No call may take longer: far above a healthy call, far below a hang.
constexpr auto CALL_BOUND = std::chrono::seconds(30);
// In bytes: 8192 pieces of FLASH_PIECE.
constexpr size_t FLASH_SIZE = 524288;
constexpr size_t FLASH_PIECE = 64;
constexpr uint16_t CAPTURE_TIME_BASE = 18;  // 2 MS/s: channel 1's 1 kHz sine, 5 cycles
constexpr uint32_t CAPTURE_LENGTH = 10240;
constexpr double SAMPLE_RATE = 2e6;
constexpr uint16_t CENTRE = 128;
constexpr uint16_t VOLT_DIV = 5;  // 0.5 V per division, 50 counts per volt
constexpr uint16_t ACQUISITION_COMPLETE = 4;

// One kvsim fault setting; `kill` also kills kvsim at a random moment.
struct Scenario {
  const char* name;
  // Extra kvsim arguments; the test appends the flash file and the seed to its own copy.
  std::vector<std::string> args;
  bool kill;
};

// Taken in turn, one per round, so a run of fewer than seven rounds leaves the later ones out.
const Scenario SCENARIOS[] = {
    {"healthy", {}, false},
    {"killed", {}, true},
    {"reply delay", {"--reply-delay", "3"}, false},
    {"dropped datagrams", {"--drop-rate", "0.01"}, false},
    {"refused opens", {"--refuse-opens-after", "40"}, false},
    {"slow flash, killed", {"--flash-write-delay", "100"}, true},
    {"full speed, killed", {"--full-speed"}, true},
};

// atoi gives 0 for text that is no number, so "abc", "0" and "-5" all fall back to SOAK_SECONDS.
int SoakSeconds() {
  const char* text = std::getenv("KV_SOAK_SECONDS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : SOAK_SECONDS;
}

// Runs `call`, fails the test when it outlasts CALL_BOUND, and returns its result.
template <typename Call>
auto Bounded(const char* what, Call call) {
  // The time is checked only after the call has returned, so a slow call is reported but not
  // interrupted, and the caller still gets its result.
  Clock::time_point start = Clock::now();
  auto result = call();
  EXPECT_LT(Clock::now() - start, CALL_BOUND) << what << " did not return within its bound";
  return result;
}
// The lambda puts the evaluation of the arguments inside the timed span too, and #expr names the
// call in the failure message. The expression must yield a value, since Bounded stores it.
#define CALL(expr) Bounded(#expr, [&] { return (expr); })

// Kills the instrument after a delay unless cancelled first.
class Killer {
 public:
  // `sim` is held by reference, so it must outlive this object.
  Killer(kvtest::KvsimProcess& sim, std::chrono::milliseconds delay)
      : thread_([this, &sim, delay] {
          // The predicate form ignores spurious wakeups and returns false only when the delay has
          // run out with cancelled_ still unset. Kill runs with the mutex held, so a destructor
          // that arrives meanwhile waits for it to finish.
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, delay, [this] { return cancelled_; })) sim.Kill();
        }) {}
  ~Killer() {
    {
      // Setting the flag under the mutex keeps the thread from missing the notification between
      // its check of the flag and its sleep.
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    cv_.notify_all();
    // After the join no Kill can start, so the simulator may be destroyed next.
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool cancelled_ = false;
  // Must stay the last member: the thread starts during construction and uses the mutex, the
  // condition variable and the flag at once, so they have to be initialised before it.
  std::thread thread_;
};

struct Tally {
  int successes = 0;
  int failures = 0;
  void Count(bool ok) { ok ? ++successes : ++failures; }
};

// Zero-filled, so a channel that a call reports as read but leaves untouched is flat and fails the
// sine and spread checks.
Channels Arrays(size_t length) {
  Channels ch;
  for (auto& c : ch) c.assign(length, 0);
  return ch;
}

// The remaining fields start at zero, among them ReadProgress, which the scan and roll loops carry
// from one call to the next. The trigger position of 50 matches the one given to the
// trigger-length calls.
ReadControl ControlFor(uint16_t time_base, uint32_t length) {
  ReadControl control{};
  control.ChannelMask = 0xF;
  control.TimeBaseIndex = time_base;
  control.TriggerPosition = 50;
  control.ReadLength = length;
  return control;
}

// Channel 1 carries kvsim's default 1 kHz sine of 2 V amplitude.
void ExpectKnownSine(const std::vector<uint16_t>& samples, const char* what) {
  e2e::SineFit fit = e2e::FitSine(samples);
  // At 2 MS/s, 1 kHz is 0.0005 cycles per sample. The 2 V amplitude is 100 counts at 50 counts per
  // volt, so the tolerance of 0.1 V is 5 counts.
  EXPECT_NEAR(fit.cycles_per_sample * SAMPLE_RATE, 1000.0, 10.0) << what;
  EXPECT_NEAR(fit.amplitude / 50.0, 2.0, 0.1) << what;
}

// A signal, not an array left as it was.
void ExpectSignalSpread(const std::vector<uint16_t>& samples, int spread, const char* what) {
  // The 2 V sine spans 200 counts from peak to peak, so the limits of 150 and 100 used by the
  // callers leave room for samples that miss the peaks. The samples must not be empty, as both
  // iterators are dereferenced.
  auto [low, high] = std::minmax_element(samples.begin(), samples.end());
  EXPECT_GT(*high - *low, spread) << what;
}

// Stops at the first call that fails and returns false, so a lost instrument costs one failed call
// here and not the whole list.
bool UsbConfigure(uint16_t time_base, uint32_t length) {
  uint16_t levels[72];
  // Read first because dsoKVSetCHPos below takes these levels.
  if (CALL(dsoKVReadCalibrationData(DEVICE, levels, 72)) != 1) return false;
  ChannelTriggerSettings input{};
  for (int c = 0; c < 4; ++c) {
    input.ChannelOn[c] = 1;
    input.VoltDivIndex[c] = VOLT_DIV;
  }
  bool ok = CALL(dsoKVSetCHAndTrigger(DEVICE, input)) == 1;
  for (uint16_t c = 0; ok && c < 4; ++c) {
    ok = CALL(dsoKVSetCHPos(DEVICE, levels, VOLT_DIV, CENTRE, c)) == 1;
  }
  // The trigger level equals the position given to every channel.
  return ok && CALL(dsoKVSetVTriggerLevel(DEVICE, 0, CENTRE)) == 1 &&
         CALL(dsoKVSetSampleRate(DEVICE, time_base, 0)) == 1 &&
         CALL(dsoKVSetHTriggerLength(DEVICE, length, 50, time_base, 0)) == 1 &&
         CALL(dsoKVSetTriggerAndSyncOutput(DEVICE, 0, 0, 0, 0, 0, 0, 0, 0)) == 1;
}

bool UsbCapture() {
  if (!UsbConfigure(CAPTURE_TIME_BASE, CAPTURE_LENGTH) ||
      CALL(dsoKVStartCollectData(DEVICE)) != 1 || CALL(dsoKVStartTrigger(DEVICE)) != 1) {
    return false;
  }
  int polls = 0;
  // Any nonzero answer ends the wait, and the read below then decides whether the capture
  // succeeded. The hundredth zero gives up.
  while (CALL(dsoKVGetPackState(DEVICE)) == 0) {
    if (++polls == 100) return false;
  }
  Channels ch = Arrays(CAPTURE_LENGTH);
  ReadControl control = ControlFor(CAPTURE_TIME_BASE, CAPTURE_LENGTH);
  if (CALL(dsoKVGetData(DEVICE, ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(),
                        &control)) != 1) {
    return false;
  }
  ExpectKnownSine(ch[0], "USB capture");
  return true;
}

bool UsbScan() {
  constexpr uint16_t SLOW = 24;
  constexpr uint32_t LENGTH = 2048;
  if (!UsbConfigure(SLOW, LENGTH) || CALL(dsoKVStartCollectData(DEVICE)) != 1) return false;
  Channels ch = Arrays(LENGTH);
  ReadControl control = ControlFor(SLOW, LENGTH);
  // ReadProgress is both input and output: each call continues from it. The limit of 200 calls
  // ends a scan that never fills, which the equality check after the loop then reports.
  for (int call = 0; call < 200 && control.ReadProgress < LENGTH; ++call) {
    uint32_t before = control.ReadProgress;
    if (CALL(dsoSDKVGetScanData(DEVICE, ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(),
                                &control)) != 1) {
      EXPECT_EQ(control.ReadProgress, before) << "a failed scan call moved the progress";
      return false;
    }
    EXPECT_GT(control.ReadProgress, before) << "a successful scan call delivered nothing";
  }
  EXPECT_EQ(control.ReadProgress, LENGTH);
  ExpectSignalSpread(ch[0], 150, "USB scan");
  return true;
}

bool UsbRoll() {
  constexpr uint16_t ROLL_BASE = 26;
  constexpr uint32_t WINDOW = 10240;
  constexpr int CALLS = 40;
  // dsoKVStartRoll is tested against 0, unlike its neighbours, which must return exactly 1.
  if (!UsbConfigure(ROLL_BASE, WINDOW) || CALL(dsoKVOpenRollMode(DEVICE)) != 1 ||
      CALL(dsoKVStartCollectData(DEVICE)) != 1 || CALL(dsoKVStartRoll(DEVICE)) == 0) {
    return false;
  }
  Channels ch = Arrays(WINDOW);
  ReadControl control = ControlFor(ROLL_BASE, WINDOW);
  auto roll = [&] {
    return CALL(dsoSDKVGetRollData(DEVICE, ch[0].data(), ch[1].data(), ch[2].data(),
                                   ch[3].data(), &control));
  };
  // The result is ignored; a progress of 1 is what shows that the roll is under way.
  roll();  // drops what was armed
  if (control.ReadProgress != 1) return false;
  for (int call = 0; call < CALLS; ++call) {
    uint32_t before = control.ReadProgress;
    if (roll() != 1) return false;
    // Progress goes 1, 32, 64 and so on: the first delivery counts from the marker value 1 as if
    // from 0. Forty calls end at 1280.
    EXPECT_EQ(control.ReadProgress, before == 1 ? 32u : before + 32) << "roll progress";
  }
  // Only the 1280 delivered samples are examined. The rest of the window still holds zeros, which
  // would widen the spread and could hide a flat signal.
  ExpectSignalSpread(std::vector<uint16_t>(ch[0].begin(), ch[0].begin() + 32 * CALLS), 100,
                     "USB roll");
  return CALL(dsoKVCloseRollMode(DEVICE)) == 1;
}

// What the test knows of the instrument's flash, which lives in a file that
// survives kills and restarts: nothing until a read succeeds.
struct FlashModel {
  std::optional<std::vector<uint8_t>> content;
};

// After a failed write the flash holds a whole-piece prefix of the image
// over the old content (the first failed piece ends the transfer).
bool HoldsPrefixOf(const std::vector<uint8_t>& image, const std::vector<uint8_t>& old,
                   const std::vector<uint8_t>& read) {
  // If the first 200 bytes match the image, 200 / 64 gives 3 whole pieces, so everything from byte
  // 192 on must be the old content. Rounding down also copes with old bytes that happen to equal
  // the image just past the last written piece. A full match leaves no tail to compare and passes.
  // All three vectors must have the same length.
  size_t same = static_cast<size_t>(std::mismatch(image.begin(), image.end(), read.begin()).first -
                                    image.begin());
  auto prefix = static_cast<ptrdiff_t>(same / FLASH_PIECE * FLASH_PIECE);
  return std::equal(old.begin() + prefix, old.end(), read.begin() + prefix);
}

// Reads back after every write, whether it succeeded or not, and leaves in the model what the next
// round may rely on.
void UsbFlash(FlashModel& model, std::mt19937& random, Tally& writes, Tally& reads) {
  std::vector<uint8_t> image(FLASH_SIZE);
  for (auto& b : image) b = static_cast<uint8_t>(random());
  std::optional<std::vector<uint8_t>> before = model.content;
  bool written = CALL(dsoWriteFlash(DEVICE, image.data())) == 1;
  writes.Count(written);
  // The fill value lets a failed read prove that it left the buffer alone.
  std::vector<uint8_t> back(FLASH_SIZE, 0xEE);
  bool read = CALL(dsoReadFlash(DEVICE, back.data())) == 1;
  reads.Count(read);
  if (!read) {
    EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](uint8_t b) { return b == 0xEE; }))
        << "a failed flash read wrote into the caller's buffer";
    // Without a read, only a successful write tells what the flash holds. After a failed one the
    // content is unknown, and the next round cannot use the prefix check.
    model.content = written ? std::optional(image) : std::nullopt;
    return;
  }
  if (written) {
    EXPECT_TRUE(back == image) << "a successful flash write did not land whole";
  } else if (before) {
    EXPECT_TRUE(HoldsPrefixOf(image, *before, back))
        << "a failed flash write left more than a prefix of pieces";
  }
  // The bytes read become the known content even after a failed write, so a partial image is the
  // old content of the next round.
  model.content = back;
}

// Once dsoLANInit has succeeded, failures are carried in `ok` instead of returned early, so that
// dsoLANClose is reached on every path.
bool LanCapture(uint16_t port) {
  if (CALL(dsoLANInit(DEVICE, "127.0.0.1", port)) != 1) return false;
  ChannelTriggerSettings settings{};
  for (int c = 0; c < 4; ++c) {
    settings.ChannelOn[c] = 1;
    settings.VoltDivIndex[c] = VOLT_DIV;
  }
  bool ok = CALL(dsoLANSetCHAndTrigger(DEVICE, settings)) == 1 &&
            CALL(dsoLANSetVTriggerLevel(DEVICE, 0, CENTRE)) == 1 &&
            CALL(dsoLANSetSampleRate(DEVICE, CAPTURE_TIME_BASE, 0)) == 1 &&
            CALL(dsoLANSetHTriggerLength(DEVICE, CAPTURE_LENGTH, 50, CAPTURE_TIME_BASE, 0)) == 1 &&
            CALL(dsoLANStartCollectData(DEVICE)) == 1 && CALL(dsoLANStartTrigger(DEVICE)) == 1;
  // The wait is for one particular state, and the fiftieth other answer clears `ok`, which skips
  // the read.
  int polls = 0;
  while (ok && CALL(dsoLANGetState(DEVICE)) != ACQUISITION_COMPLETE) ok = ++polls < 50;
  Channels ch = Arrays(CAPTURE_LENGTH);
  ReadControl control = ControlFor(CAPTURE_TIME_BASE, CAPTURE_LENGTH);
  ok = ok && CALL(dsoLANGetData(DEVICE, ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(),
                                &control)) == 1;
  if (ok) ExpectKnownSine(ch[0], "LAN capture");
  dsoLANClose(DEVICE);
  return ok;
}

TEST(FaultSoak, EverySuccessCarriesTheInstrumentsDataAndEveryLossIsReported) {
  kvtest::ScopedEnv timeout("KV_LINK_TIMEOUT_MS", LINK_TIMEOUT_MS);
  // A writable array, because mkdtemp replaces the X characters in place.
  char flash_dir[] = "/tmp/kvsoak-XXXXXX";
  ASSERT_NE(mkdtemp(flash_dir), nullptr);
  std::string flash_file = std::string(flash_dir) + "/flash.bin";
  FlashModel flash;
  Tally captures, scans, rolls, lan, writes, reads;
  Clock::time_point end = Clock::now() + std::chrono::seconds(SoakSeconds());
  int round = 0;
  // The time is checked between rounds only, so the last round runs past the end. A failed
  // expectation lets its round finish and then stops the soak.
  for (; Clock::now() < end && !HasFailure(); ++round) {
    const Scenario& scenario = SCENARIOS[round % std::size(SCENARIOS)];
    SCOPED_TRACE(std::string("round ") + std::to_string(round) + ", " + scenario.name);
    // Seeded by the round number, so a round draws the same kill delay and flash image in every
    // run.
    std::mt19937 random(static_cast<unsigned>(round));
    std::vector<std::string> args = scenario.args;
    // Every round gets the same flash file, which is why the flash model lives outside the loop.
    args.insert(args.end(), {"--flash", flash_file, "--seed", std::to_string(round + 1)});
    kvtest::KvsimProcess sim(KVSIM_PROGRAM, args);
    // Declared after `sim` and so destroyed before it: the pending kill is cancelled and its
    // thread joined while the process object still exists.
    std::optional<Killer> killer;
    // Between 0 and 2999 ms, counted from here, so the kill can fall into any of the transfers
    // below or come too late for them.
    if (scenario.kill) killer.emplace(sim, std::chrono::milliseconds(random() % 3000));
    captures.Count(UsbCapture());
    UsbFlash(flash, random, writes, reads);
    scans.Count(UsbScan());
    rolls.Count(UsbRoll());
    lan.Count(LanCapture(sim.udp_port()));
  }
  std::error_code ignored;
  // The error_code overload keeps a failed cleanup from throwing.
  std::filesystem::remove_all(flash_dir, ignored);
  std::printf("soak: %d rounds; successes/failures: USB capture %d/%d, scan %d/%d, roll %d/%d, "
              "flash write %d/%d, read %d/%d, LAN capture %d/%d\n",
              round, captures.successes, captures.failures, scans.successes, scans.failures,
              rolls.successes, rolls.failures, writes.successes, writes.failures, reads.successes,
              reads.failures, lan.successes, lan.failures);
  // The soak covered both outcomes of the transfers it is about.
  EXPECT_GT(writes.successes, 0);
  // A run in which no flash write failed does not pass, as it would have shown nothing about
  // reported losses.
  EXPECT_GT(writes.failures, 0);
  EXPECT_GT(captures.successes, 0);
  EXPECT_GT(lan.successes, 0);
}

}  // namespace
