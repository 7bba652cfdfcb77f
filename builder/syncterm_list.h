// A SyncTERM dialing directory (syncterm.lst): INI sections, one an entry ("[Board name]"),
// with Address, Port, ConnectionType and maybe Comment. The keys UserName, Password and
// SystemPassword are a person's secrets: the reader never takes them out of the line it reads,
// and no message quotes a value of an entry.
#pragma once

#include <string_view>

#include "builder/boards.h"
#include "builder/line_reader.h"

namespace dex {

// Whether the start of a list (its first bytes) is a SyncTERM directory: its first line that
// is neither blank nor a comment is a section ("[...]"), or a key=value line followed, before
// any line of hyphens, by a section.
bool LooksLikeSynctermList(std::string_view head);

// Whether the start of a list is a SyncTERM directory it cannot read: one SyncTERM encrypted
// (its first line a "!encrypt..." directive).
bool IsEncryptedSynctermList(std::string_view head);

// Reads a SyncTERM directory into boards. Keys before the first section are SyncTERM's defaults,
// not a board; a line whose first non-blank is ";" is a comment; "!eof" ends the list; keys are
// matched without regard to case and trimmed of blanks and tabs on both sides, as their values
// are. ConnectionType Telnet, SSH and RLogin give a service on Address (Port, else 23, 22 or
// 513); Modem gives the dial-up number written in Address; a missing or other type (Raw, Shell
// ...) is not for callers. A second section of a name already read (letter case aside) is
// skipped with a warning, as are sections without a name, an address longer than 255
// characters or a port outside 1-65535. Throws as LineReader and BoardList::Add do.
void ReadSynctermList(LineReader& reader, BoardList& boards, ListReading& reading);

}  // namespace dex
