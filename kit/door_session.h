// The session's record, DoorSession: the caller and the board as the drop files give them, the
// console's and the prompts' state, the time state and the fixed texts. The console
// (kit/console.h) holds the one record of a session; the drop-file codecs fill it.
//
// The kit's files, lowest first, are listed in docs/architecture.md; each includes only files
// before it (and drivers/, listing/, base/), which scripts/include-graph.py checks.
#pragma once

#include <cstdint>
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

}  // namespace dex
