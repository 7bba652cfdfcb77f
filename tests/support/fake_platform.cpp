/*
 * Plays a scripted caller and sysop against a clock that moves by code, not by real time. Opened
 * lines are thin devices over one shared line state, so output gathers in `sent` and input comes
 * from `pending` whichever device is used. Scripted bytes, hang-ups and replies to output wait in
 * that state until Deliver finds them due. Reads, key polls, waits and sleeps call Deliver, so
 * code under test sees an event only through one of them.
 */
#include "tests/support/fake_platform.h"

#include <algorithm>
#include <ctime>

#include "base/error.h"
#include "drivers/gathering_line.h"
#include "drivers/keys.h"

namespace dex::testing {

namespace {

// Holds a plain pointer to the platform, which must outlive the device, but shares the state,
// which stays readable after the device is gone.
class FakeLine : public LineDevice {
 public:
  FakeLine(FakePlatform* platform, std::shared_ptr<FakeLineState> state)
      : platform_(platform), state_(std::move(state)) {}

  bool SetSpeed(long baud) override {
    static constexpr long kUartSpeeds[] = {300,   1200,  2400,  4800,  9600,
                                           19200, 38400, 57600, 115200};
    // A refused speed leaves the recorded one as it was.
    if (!state_->acceptsAnySpeed &&
        std::find(std::begin(kUartSpeeds), std::end(kUartSpeeds), baud) == std::end(kUartSpeeds)) {
      return false;
    }
    state_->speed = baud;
    return true;
  }

  long ReadAvailable(unsigned char* buf, std::size_t max) override {
    platform_->Deliver();
    // Bytes that arrived before a hang-up are still handed out; -1 comes only once `pending` is
    // empty.
    if (!state_->pending.empty()) {
      std::size_t n = std::min(max, state_->pending.size());
      std::copy_n(state_->pending.begin(), n, buf);
      state_->pending.erase(0, n);
      return static_cast<long>(n);
    }
    return state_->hungUp ? -1 : 0;
  }

  bool WriteAll(const unsigned char* data, std::size_t size) override {
    if (state_->hungUp) return false;
    state_->sent.append(reinterpret_cast<const char*>(data), size);
    // One entry per call, so a test can tell one large write from many small ones.
    state_->writeSizes.push_back(size);
    if (state_->writeMillis > 0) platform_->Advance(state_->writeMillis);
    return true;
  }

  bool CarrierPresent() override { return state_->carrier && !state_->hungUp; }
  long UnsentBytes() override {
    // 1 only means that something is unsent; it is not a byte count.
    return platform_->clock < state_->drainedAtMillis && !state_->sent.empty() ? 1 : 0;
  }
  int PollDescriptor() const override { return -1; }
  int CarrierLookMillis() const override { return state_->carrierLookMillis; }
  bool Telnet() const override { return state_->telnet; }
  bool WritesToTerminal() const override { return state_->terminal; }
  CallerCharset Charset() const override { return state_->charset; }

 private:
  FakePlatform* platform_;
  std::shared_ptr<FakeLineState> state_;
};

// March counts as the first month, which puts the leap day at the end of the year. For 1990-03-03:
// era 4, yoe 390, doy 2, doe 142446, giving 584388 + 142446 - 719468 = 7366.
int64_t DaysFromCivil(int y, int m, int d) {
  // Howard Hinnant's algorithm: days since 1970-01-01 of a proleptic Gregorian date.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted by 399 first to round down.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

FakePlatform::FakePlatform() {
  SetLocalStart(1990, 3, 3, 12, 0, 0);
}

void FakePlatform::SetLocalStart(int year, int month, int day, int hour, int minute, int second) {
  // The elapsed clock is taken off because LocalNow adds it back: the given time holds at the
  // present clock value, not at clock 0.
  localEpoch =
      DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - clock / 1000;
}

void FakePlatform::CallerSendsAt(int64_t millis, const std::string& bytes) {
  line->timed.push_back({millis, bytes});
  Deliver();
}

void FakePlatform::CallerSendsWhen(const std::string& pattern, const std::string& bytes) {
  line->triggers.push_back({pattern, bytes, false});
  Deliver();
}

void FakePlatform::CallerHangsUpWhen(const std::string& pattern) {
  line->triggers.push_back({pattern, "", true});
  Deliver();
}

void FakePlatform::CallerHangsUpAt(int64_t millis) {
  line->hangUpAtMillis = millis;
  Deliver();
}

void FakePlatform::SysopTypes(const std::string& text) {
  for (unsigned char c : text)
    SysopPresses(BiosWordOfChar(c));
}

void FakePlatform::Deliver() {
  auto& timed = line->timed;
  // Due entries are joined in the order they were scripted, not by their times, when one jump of
  // the clock passes several.
  for (auto it = timed.begin(); it != timed.end();) {
    if (it->atMillis <= clock) {
      line->pending += it->bytes;
      it = timed.erase(it);
    } else {
      ++it;
    }
  }
  if (line->hangUpAtMillis >= 0 && clock >= line->hangUpAtMillis) CallerHangsUp();
  if (line->carrierDropsAtMillis >= 0 && clock >= line->carrierDropsAtMillis) line->carrier = false;
  // Only the front trigger is looked for, so replies come strictly in script order. Each search
  // starts after the previous match: two triggers on the same prompt need that prompt sent twice.
  while (!line->triggers.empty()) {
    auto& t = line->triggers.front();
    std::size_t at = line->sent.find(t.pattern, line->triggerScanFrom);
    if (at == std::string::npos) break;
    line->triggerScanFrom = at + t.pattern.size();
    if (t.hangUp) {
      CallerHangsUp();
    } else {
      line->pending += t.bytes;
    }
    line->triggers.erase(line->triggers.begin());
  }
}

int64_t FakePlatform::NextEventAfter(int64_t now) const {
  int64_t next = -1;
  auto consider = [&](int64_t t) {
    // Strictly later than `now`, since Deliver has already handled what is due; -1 means nothing
    // is scheduled.
    if (t > now && (next < 0 || t < next)) next = t;
  };
  for (const auto& t : line->timed)
    consider(t.atMillis);
  for (const auto& k : keys)
    consider(k.atMillis);
  if (line->hangUpAtMillis >= 0) consider(line->hangUpAtMillis);
  return next;
}

std::unique_ptr<LineDevice> FakePlatform::OpenLine(int port) {
  if (std::find(portsWithDevice.begin(), portsWithDevice.end(), port) == portsWithDevice.end()) {
    throw Error(kErrDeviceUnavailable, lineFailure);
  }
  ++linesOpened;
  std::unique_ptr<LineDevice> device = std::make_unique<FakeLine>(this, line);
  return gatherWrites ? GatherWrites(std::move(device), *this) : std::move(device);
}

std::unique_ptr<LineDevice> FakePlatform::OpenNamedLine(const std::string& name,
                                                        const char* source) {
  // Noted before the failure check, so refused attempts are listed too, while `linesOpened` counts
  // successes.
  namedLinesOpened.push_back(name + " (" + source + ")");
  if (!namedLineFailure.empty()) {
    throw Error(kErrDeviceUnavailable, name + " (" + source + "): " + namedLineFailure);
  }
  ++linesOpened;
  std::unique_ptr<LineDevice> device = std::make_unique<FakeLine>(this, line);
  return gatherWrites ? GatherWrites(std::move(device), *this) : std::move(device);
}

Platform::Descriptor FakePlatform::DescriptorKind(int fd) {
  auto found = descriptors.find(fd);
  return found == descriptors.end() ? Descriptor::kNotOpen : found->second;
}

int FakePlatform::KeyboardPeek() {
  Deliver();
  // The same scan as KeyboardRead, so a peeked key is the one read next. A key not yet due does
  // not hold back later entries.
  for (const auto& k : keys) {
    if (k.atMillis <= clock) return k.word;
  }
  return 0;
}

int FakePlatform::KeyboardRead() {
  Deliver();
  for (auto it = keys.begin(); it != keys.end(); ++it) {
    if (it->atMillis <= clock) {
      int word = it->word;
      keys.erase(it);
      return word;
    }
  }
  return 0;
}

LocalTime FakePlatform::LocalNow() {
  int64_t t = localEpoch + clock / 1000;
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  // localEpoch already holds local time, so the UTC conversion keeps the test machine's time zone
  // out.
  gmtime_r(&tt, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void FakePlatform::WaitForInput(LineDevice*, int millis) {
  ++waits;
  // Taken before the early return, so a wait that ends at once is recorded as well.
  receivedAtWaits.push_back(line->sent.size());
  Deliver();
  bool keyWaiting = KeyboardPeek() != 0;
  if (!line->pending.empty() || keyWaiting || line->hungUp) return;
  int64_t deadline = clock + millis;
  int64_t next = NextEventAfter(clock);
  // The clock stops at the next event if it comes before the deadline. At clock 1000 with a 500 ms
  // wait and bytes due at 1200, it moves to 1200 and waitedMillis grows by 200.
  int64_t until = (next >= 0 && next < deadline) ? next : deadline;
  waitedMillis += until - clock;
  clock = until;
  Deliver();
}

void FakePlatform::Sleep(int millis) {
  receivedAtWaits.push_back(line->sent.size());
  // Unlike WaitForInput, the full time passes even when input arrives meanwhile.
  clock += millis;
  Deliver();
}

void FakePlatform::RunShell() {
  receivedAtWaits.push_back(line->sent.size());
  ++shellsRun;
  if (onShell) onShell(*this);
}

}  // namespace dex::testing
