// The door kit's state: DoorSession, the one process-wide session, and KitState, what the
// kit's own files keep between calls. One instance of each; tests start from fresh ones.
//
// The kit's files, lowest first, are listed in docs/architecture.md; each includes only files
// before it (and drivers/, listing/, base/), which scripts/include-graph.py checks. The calls
// that run upward go through links that ConnectKit (startup) sets: NewLines runs the page stop
// (MoreCheck), and GetKey hands each local key to the sysop's keys (ServeSysopKey).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dex {

struct DoorSessionRecord {
  // Caller and board, filled once at start-up from the drop files.
  int16_t comPort = 0;  // 1-4; 0 = no port (local session)
  int16_t node = 0;
  int32_t connectSpeed = 0;
  int32_t portSpeed = 0;
  int16_t securityLevel = 0;
  int16_t timeLimit = 0;  // minutes in the door, counted from door start
  int16_t graphics = 0;   // ANSI colour; flipped by the door's colour toggle
  int16_t pageLength = 0;
  int16_t local = 0;     // 1 = nothing goes to the serial port
  int16_t dropKind = 0;  // 1 = PCBoard files, 2 = DOOR32.SYS, 0 = DOOR.SYS
  std::string userName, city, homePhone, businessPhone, password;
  std::string lastDateOn, expirationDate;
  int32_t timesOn = 0, uploads = 0, downloads = 0;
  int32_t userRecordNumber = 0;
  std::string sysopName, boardName, dropDir, usersFile;

  // Console and prompts.
  int16_t lineCount = 0;
  int16_t pagingEnabled = 0;
  int16_t continuous = 0;
  int16_t abortOutput = 0;
  int16_t redisplay = 0;
  int16_t promptKind = 0;  // 0 More Y/N/C; 1 More Y/N/C/R; 2 Press [Any Key]
  int16_t chatActive = 0;
  int32_t lastActivity = 0;  // seconds clock at the last wait start or keystroke

  // Time state.
  int32_t doorStart = 0, now = 0;
  int16_t minutesLeft = 0;
  int16_t timeAdjust = 0;  // minutes added by the sysop or credited for chat and shell
  int16_t warnState = 0;   // 0 not armed, 1 armed, 2 warned
  std::string startClock, currentClock;  // HH:MM
  int16_t statusMainShown = 0;

  // Fixed texts built at start-up.
  std::string crlf, warningText, expiredText, clearSequence;
};

extern DoorSessionRecord DoorSession;

struct KitStateRecord {
  // Links to the kit's upper files, set by ConnectKit before the first output. Unset, a line
  // break is only a line break and a local key comes back as typed.
  void (*pageStop)() = nullptr;                       // run by NewLines after each line break
  std::optional<int> (*sysopKey)(int key) = nullptr;  // GetKey's result for a sysop key

  // Time credit: start of the uncharged period, and how many periods are open (a shell the
  // sysop opens from inside a chat is part of the chat's period, so it is credited once).
  int32_t creditStart = 0;
  int creditDepth = 0;

  // What the minutes left were last worked out from (the time check runs at every poll).
  struct MinutesLeftInputs {
    int64_t now = -1;
    int16_t timeAdjust = 0, timeLimit = 0;
    int32_t doorStart = 0;
  } minutesLeftFor;

  // The status line's clock: started at the first poll, refreshed at most once a minute.
  bool clockStarted = false;
  int32_t lastRefresh = 0;

  // The chat's line, which both people type into.
  int16_t wrapWidth = 0;   // 0 switches wrapping off
  int16_t chatColumn = 0;  // characters on the current line, from both sides
  int16_t wordPos = 0;     // 0 = no word collected; else the next free position, from 1
  std::string wordBuffer;  // positions 1-90 at indexes 0-89
  int chatKey = 0;

  // The last start-up failure shown on the local screen, for main to repeat on stderr.
  std::string startupFailure;

  // The caller's line when it is named outright rather than by the drop file's port: the
  // DIALDEX_LINE value or a DOOR32.SYS handle as "fd:N", and which of the two. Empty: the
  // port's DIALDEX_COMn.
  std::string callerLine;
  const char* callerLineSource = "";
};

extern KitStateRecord KitState;

}  // namespace dex
