#include "builder/parser.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "builder/boards.h"
#include "builder/cp437_text.h"

namespace dex {

namespace {

std::string_view Columns(std::string_view line, std::size_t from1, std::size_t width) {
  if (line.size() < from1) return {};
  return line.substr(from1 - 1, width);
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The entries whose lines hold characters above 127, kept while the listing may still turn out
// to be UTF-8 text: their fields are cut again from the lines in CP437 once it has.
class Utf8Listing {
 public:
  // Every line of the listing passes here.
  void See(std::string_view line) {
    if (IsAscii(line)) return;
    nonAscii_ = true;
    if (valid_ && !IsValidUtf8(line)) {
      valid_ = false;
      std::vector<Entry>().swap(entries_);
    }
  }
  // A board's two lines, after See has seen both.
  void Keep(std::size_t board, std::string_view line1, std::string_view line2) {
    if (valid_ && (!IsAscii(line1) || !IsAscii(line2)))
      entries_.push_back({board, std::string(line1), std::string(line2)});
  }
  // Cuts the kept entries again when the listing was UTF-8 text; tells whether it was.
  bool Convert(std::vector<ListingRecord>& boards) const {
    if (!valid_ || !nonAscii_) return false;
    for (const Entry& e : entries_)
      boards[e.board] = BoardFromLines(Utf8ToCp437(e.line1), Utf8ToCp437(e.line2));
    return true;
  }

 private:
  struct Entry {
    std::size_t board;
    std::string line1, line2;
  };
  std::vector<Entry> entries_;
  bool valid_ = true;
  bool nonAscii_ = false;
};

}  // namespace

bool IsSeparatorLine(std::string_view line) {
  return line.substr(0, 5) == "-----";
}

ListingRecord BoardFromLines(std::string_view line1, std::string_view line2) {
  ListingRecord r;
  SetField(r.phone, Columns(line1, 1, kPhoneWidth));
  SetField(r.bbsSysopName, TrimRight(Columns(line1, 18, kNameWidth)));
  SetField(r.hoursFeatures, TrimRight(Columns(line2, 18, kHoursWidth)));
  SetField(r.baudSupport, Trim(Columns(line2, 1, kBaudWidth)));
  return r;
}

PcboardParse ParsePcboardListing(LineReader& reader, const std::string& path,
                                 std::vector<ListingRecord>& boards, std::vector<uint32_t>* lines,
                                 const std::function<void(int)>& onBoard, bool onlyList) {
  PcboardParse result;
  Utf8Listing utf8;
  const std::size_t before = boards.size();
  // Room for every board the database can hold: no copying as the list grows (pages that are
  // never used cost no memory).
  boards.reserve(static_cast<std::size_t>(kMaxRecords));
  std::string_view line;
  std::string first;  // the entry's first line, kept while the second is read
  int firstLine = 0;

  auto next = [&]() {
    if (!reader.Next(line)) return false;
    utf8.See(line);
    return true;
  };
  auto skipToSeparator = [&]() {
    while (next()) {
      if (IsSeparatorLine(line)) return true;
    }
    return false;
  };
  auto addBoard = [&](std::string_view line2) {
    if (boards.size() >= static_cast<std::size_t>(kMaxRecords)) {
      throw Error(kErrBadRecordNumber,
                  path + ":" + std::to_string(reader.number()) +
                      (onlyList ? ": the listing holds more than 32,767 boards, more than the "
                                  "database's 16-bit record numbers allow; nothing was changed."
                                : ": the lists hold more than 32,767 boards in all, more than the "
                                  "database's 16-bit record numbers allow; nothing was changed."));
    }
    TakeMemoryAhead(boards);
    utf8.Keep(boards.size(), first, line2);
    boards.push_back(BoardFromLines(first, line2));
    if (lines != nullptr) lines->push_back(static_cast<uint32_t>(firstLine));
    if (onBoard) onBoard(static_cast<int>(boards.size() - before));
  };
  auto builtSoFar = [&]() {
    return Plural(boards.size() - before, "complete board before it was built.",
                  "complete boards before it were built.");
  };
  auto endedInEntry = [&]() {
    result.warnings.push_back(path + ":" + std::to_string(reader.number()) +
                              ": the listing ends here, inside the entry that begins at line " +
                              std::to_string(firstLine) + "; that entry was dropped; the " +
                              builtSoFar());
  };
  auto endedBeforeSeparator = [&]() {
    result.warnings.push_back(
        path + ":" + std::to_string(reader.number()) +
        ": the listing ends here, before the separator line that closes the entry at line " +
        std::to_string(firstLine) + "; " +
        Plural(boards.size() - before, "board was", "boards were") + " built.");
  };
  auto finish = [&]() {
    result.convertedFromUtf8 = utf8.Convert(boards);
    return result;
  };

  // An endless stream (a device, a pipe that never stops) without a separator line is no
  // listing: the header must end within its first kHeaderLimit bytes.
  reader.SetLimit(kHeaderLimit);
  const std::string notAList =
      "; it is none of the lists dexbuild reads (a PCBoard listing, the Telnet & Dial-Up BBS "
      "Guide's CSV, a SyncTERM dialing directory, an FTN nodelist).";
  auto noSeparator = [&]() {
    if (reader.limitPassed()) {
      throw Error(kErrInputPastEnd,
                  path + ":" + std::to_string(reader.number() + 1) +
                      ": no separator line (one beginning with \"-----\") in the first " +
                      std::to_string(kHeaderLimit >> 20) + " MB of the listing" + notAList);
    }
  };
  if (!next()) {
    noSeparator();
    throw Error(kErrInputPastEnd, path + ": the listing is empty; it holds no list of boards.");
  }
  while (!IsSeparatorLine(line)) {
    if (!next()) {
      noSeparator();
      throw Error(kErrInputPastEnd, path + ":" + std::to_string(reader.number()) +
                                        ": the listing ends without a separator line (one "
                                        "beginning with \"-----\")" +
                                        notAList);
    }
  }
  reader.SetLimit(0);

  // First section: every entry's first line begins with "(".
  bool sectionBreak = false;
  while (next()) {
    if (line.empty() || line[0] != '(') {
      sectionBreak = true;
      break;
    }
    first.assign(line);
    firstLine = reader.number();
    if (!next()) {
      endedInEntry();
      return finish();
    }
    addBoard(line);
    if (!skipToSeparator()) {
      endedBeforeSeparator();
      return finish();
    }
  }
  // No section break, or one that runs to the end: the listing has no second section.
  if (!sectionBreak || !skipToSeparator()) return finish();

  // Second section: the first line is not tested.
  while (next()) {
    first.assign(line);
    firstLine = reader.number();
    if (!next()) {
      // Blank lines after the last separator are the end of the text, not an entry.
      if (!Trim(first).empty()) endedInEntry();
      return finish();
    }
    addBoard(line);
    if (!skipToSeparator()) {
      endedBeforeSeparator();
      return finish();
    }
  }
  return finish();
}

ParsedListing ParseListing(std::FILE* in, const std::string& path,
                           const std::function<void(int)>& onBoard, const StopRequest& stop) {
  LineReader reader(::fileno(in), path, stop);
  ParsedListing result;
  PcboardParse parse = ParsePcboardListing(reader, path, result.boards, nullptr, onBoard);
  result.warnings = std::move(parse.warnings);
  result.convertedFromUtf8 = parse.convertedFromUtf8;
  return result;
}

}  // namespace dex
