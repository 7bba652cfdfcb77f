// The platform of a real node: the lines named by DIALDEX_COM1 ... DIALDEX_COM4, the sysop's
// terminal on standard input and output (when the caller is not on them), the clocks, poll(),
// the sysop's shell and the signals.
#pragma once

#include <memory>

#include "drivers/platform.h"

namespace dex {

// Builds the platform from the environment: DIALDEX_COM1 ... DIALDEX_COM4 and DIALDEX_LINE name
// the caller's lines (drivers/line_devices.h: a tty device path, "stdio", "fd:N" or
// "tcp:HOST:PORT"). When the caller is on standard input or output (DIALDEX_LINE, else any
// DIALDEX_COMn, names stdio or fd:0 to fd:2; or a DOOR32.SYS handle turns out to be one of them
// as it is opened) the door has no local console: nothing is drawn and there is no keyboard.
// Otherwise standard input is the sysop's keyboard (raw mode when it is a terminal;
// at end of file it is a keyboard that never has a key) and standard output shows the local
// screen when it is a terminal.
// The local screen is written without blocking (drivers/terminal_output.h): a terminal that takes
// nothing holds up nothing. Installs handlers: SIGHUP (carrier loss, unless the sysop's terminal
// has hung up while the caller's line is still there: then the door goes on without a local
// console), SIGTERM (end), SIGPIPE and SIGINT ignored.
// `screen` is the local screen it draws; it must outlive the platform. Platform::Restore puts
// the sysop's terminal back as it was (the destructor does too, and it is safe to call more than
// once): the last frame and the modes, the status rows cleared, the cursor below the door's
// text. A terminal that takes no output is waited for half a second at most.
std::unique_ptr<Platform> MakeRealPlatform(const ScreenModel& screen);

}  // namespace dex
