// The Telnet & Dial-Up BBS Guide's CSV (bbslist.csv of its monthly download): a header line of
// column names ("bbsName, bbsSysop, newLogin, TelnetAddress, bbsPort, sshPort, WebAddress,
// location, Modem, software"), then one board a line, fields quoted where they hold commas.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "builder/boards.h"
#include "builder/line_reader.h"

namespace dex {

// Splits one CSV line into fields (a blank after each comma is allowed; a field may be quoted,
// "" standing for a quote inside it). Fields are trimmed of blanks and tabs. Returns false when
// the line ends inside a quoted field. The fields are views of the line, or of `unquoted` for a
// quoted one: valid while both stay as they are.
bool SplitCsvLine(std::string_view line, std::vector<std::string_view>& fields,
                  std::string& unquoted);

// Whether a list's first line is the guide's header: it names the columns bbsName and
// TelnetAddress (letter case aside).
bool IsGuideCsvHeader(std::string_view firstLine);

// Reads the guide's CSV into boards: each line one board with its name and sysop, place and
// software, its telnet service (the bbsPort, 23 when empty) and SSH service (the sshPort, when
// there is one) on TelnetAddress, and its dial-up number from the Modem column. A line with an
// open quote, no name, an address longer than 255 characters or a port outside 1-65535 is
// skipped with a warning; one with neither an address nor a number is not for callers. Throws
// dex::Error when the header has no bbsName column, and as LineReader and BoardList::Add do.
void ReadGuideCsv(LineReader& reader, BoardList& boards, ListReading& reading);

}  // namespace dex
