// A platform for tests: a scripted caller on a fake line, a scripted local keyboard, and a
// clock that moves only when the door waits (or when the test moves it).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drivers/platform.h"

namespace dex::testing {

// What the fake line has seen and will deliver. Shared between the test and the device that
// the serial driver owns.
struct FakeLineState {
  std::string sent;                     // every byte the door sent to the caller
  std::vector<std::size_t> writeSizes;  // one entry per WriteAll call
  std::string pending;  // bytes the caller has sent that the driver has not read yet
  bool hungUp = false;  // peer gone: reads give -1, writes fail
  bool carrier = true;
  bool acceptsAnySpeed = true;  // descriptor line; false = device line with the UART's speeds
  long speed = 0;
  int64_t writeMillis = 0;  // the clock moves on this much at each write: a slow line
  // What was written leaves the line (UnsentBytes 0) once the clock reaches this: a line whose
  // output queue takes that long to drain (INT64_MAX: one that never drains).
  int64_t drainedAtMillis = 0;
  bool telnet = false;    // a caller's raw socket: the telnet layer runs on the line
  bool terminal = false;  // a tty or a pty, not a socket or a pipe (WritesToTerminal)
  CallerCharset charset = CallerCharset::kCp437;

  struct Timed {
    int64_t atMillis;
    std::string bytes;
  };
  std::vector<Timed> timed;  // delivered when the clock reaches atMillis
  struct Trigger {
    std::string pattern;  // fires once `sent` (after the previous trigger) contains it
    std::string bytes;    // then these bytes arrive
    bool hangUp = false;  // or the caller hangs up
  };
  std::vector<Trigger> triggers;
  std::size_t triggerScanFrom = 0;
  int64_t hangUpAtMillis = -1;
  // A device whose DCD is read from the modem lines: it drops at this time without waking a
  // wait, and a wait lasts at most carrierLookMillis.
  int64_t carrierDropsAtMillis = -1;
  int carrierLookMillis = -1;
};

class FakePlatform : public Platform {
 public:
  FakePlatform();

  // ---- script ----
  // The caller types these bytes now.
  void CallerSends(const std::string& bytes) { line->pending += bytes; }
  // ... at this clock time.
  void CallerSendsAt(int64_t millis, const std::string& bytes);
  // ... once the door has sent `pattern` (counted from where the previous trigger fired).
  void CallerSendsWhen(const std::string& pattern, const std::string& bytes);
  void CallerHangsUpWhen(const std::string& pattern);
  void CallerHangsUpAt(int64_t millis);
  void CallerHangsUp() {
    line->hungUp = true;
    line->carrier = false;
  }
  // The sysop presses keys (BIOS words: use BiosWordOfChar / BiosWordOfExtended).
  void SysopPresses(int biosWord) { keys.push_back({clock, biosWord}); }
  void SysopPressesAt(int64_t millis, int biosWord) { keys.push_back({millis, biosWord}); }
  void SysopTypes(const std::string& text);
  void Advance(int64_t millis) {
    clock += millis;
    Deliver();
  }

  // ---- what happened ----
  std::string CallerReceived() const { return line->sent; }
  int linesOpened = 0;
  int shellsRun = 0;
  std::function<void(FakePlatform&)> onShell;  // e.g. advance the clock while the sysop is away
  int64_t waitedMillis = 0;                    // time spent in WaitForInput
  int waits = 0;
  // How many bytes the caller had received when each wait (WaitForInput, Sleep) or shell began.
  std::vector<std::size_t> receivedAtWaits;

  // ---- settings ----
  std::shared_ptr<FakeLineState> line = std::make_shared<FakeLineState>();
  std::vector<int> portsWithDevice{0, 1};     // ports OpenLine gives a device for
  std::string namedLine;                      // DIALDEX_LINE
  std::vector<std::string> namedLinesOpened;  // "NAME (SOURCE)" of every OpenNamedLine
  std::string namedLineFailure;               // non-empty: OpenNamedLine fails with this reason
  std::string lineFailure;                // OpenLine's failure message for a port without a device
  std::map<int, Descriptor> descriptors;  // what DescriptorKind says; others are not open
  bool gatherWrites = false;  // the line gathers its writes as a real one does (GatherWrites)
  bool hasKeyboard = true;
  bool screenShown = true;          // a sysop's terminal draws the local screen (the tests read it)
  std::string noSysopTerminal;      // WhyNoSysopTerminal: standard input is no terminal when set
  bool shellEnabled = true;         // the tests' sysop has DIALDEX_SHELL=on, unless a test says not
  std::vector<std::string> logged;  // every line for the BBS's log
  bool gatewayEnabled = false;      // DIALDEX_GATEWAY=on
  std::string gatewayAllow;         // DIALDEX_GATEWAY_ALLOW
  bool sighup = false;              // a SIGHUP has come (AnyHangupSignalled)
  int64_t clock = 0;                // monotonic millis
  int64_t localEpoch;               // local time at clock 0, as seconds since 1970 (read as UTC)
  void SetLocalStart(int year, int month, int day, int hour, int minute, int second);

  // ---- Platform ----
  std::unique_ptr<LineDevice> OpenLine(int port) override;
  std::string NamedLine() override { return namedLine; }
  std::unique_ptr<LineDevice> OpenNamedLine(const std::string& name, const char* source) override;
  Descriptor DescriptorKind(int fd) override;
  int KeyboardPeek() override;
  int KeyboardRead() override;
  bool HasKeyboard() const override { return hasKeyboard; }
  std::string WhyNoSysopTerminal() override { return noSysopTerminal; }
  bool ShellEnabled() const override { return shellEnabled; }
  void Log(const std::string& text) override { logged.push_back(text); }
  bool GatewayEnabled() const override { return gatewayEnabled; }
  std::string GatewayAllowSetting() const override { return gatewayAllow; }
  int64_t MonotonicMillis() override { return clock; }
  LocalTime LocalNow() override;
  void WaitForInput(LineDevice* device, int millis) override;
  void Sleep(int millis) override;
  void ScreenChanged(const ScreenModel&) override {}
  bool LocalScreenShown() const override { return screenShown; }
  void RunShell() override;
  bool AnyHangupSignalled() override { return sighup; }

  // Moves due timed bytes and keys into place and fires triggers.
  void Deliver();

 private:
  struct Key {
    int64_t atMillis;
    int word;
  };
  std::vector<Key> keys;
  int64_t NextEventAfter(int64_t now) const;
};

}  // namespace dex::testing
