// What the searches send to the caller, built piece by piece from the screen rules (centred
// lines, prompts, rules, the pause), and a fixture over DoorTest for the search tests.
#pragma once

#include <string>
#include <vector>

#include "base/text.h"
#include "tests/support/door_fixture.h"

namespace dex::testing {

class SearchTest : public DoorTest {
 protected:
  // Colour sequences reach the caller only with graphics on.
  std::string C(const std::string& sequence) const {
    return DoorSession.graphics ? sequence : std::string();
  }
  std::string Clear() const { return DoorSession.graphics ? "\x1b[2J" : "\f"; }
  std::string Bell() const { return Door.BeepersOn ? "\a" : ""; }
  static std::string Spaces(std::size_t n) { return std::string(n, ' '); }
  static std::string Lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += "\r\n";
    return s;
  }
  static std::string Centred(const std::string& text) {
    return Spaces((80 - text.size()) / 2) + text + "\r\n";
  }
  std::string Prompt(const std::string& text) const {
    return Spaces((80 - text.size()) / 2) + text + Bell();
  }
  std::string Rule() const { return C(kBrightWhite) + kRuleText + "\r\n"; }
  std::string Pause() const {
    return "\r\n" + C(kBrightBlue) + Spaces(26) + "(Press any Key to Continue)\r\n" + Bell();
  }
  std::string BuildingIndex() const {
    return "\r\n\r\n" + C(kBrightWhite) + Prompt("Building Index ... One Moment Please");
  }
  std::string NoMatches() const {
    return Clear() + Lines(10) + C(kBrightRed) +
           Prompt("Sorry, but your search has no matches.  Please try another search pattern.") +
           "\r\n" + Pause();
  }
  std::string NoVariables() const {
    return Clear() + Lines(8) + C(kBrightRed) +
           Prompt("You did not specify any global variables, aborting current search.") + "\r\n" +
           Pause();
  }
  // LineInput: white, the echo, then the line break after Enter.
  std::string Typed(const std::string& echo) const { return C(kBrightWhite) + echo + "\r\n"; }

  // The search-variables help screen.
  std::string HelpScreen() const {
    static const char* lines[] = {
        "You can enter up to  three variables for a secondary search.",
        "These variables  will scan  the BBS/Sysop  Name field, phone",
        "number field, and  the hours/features field.   They will NOT",
        "scan the baud field.  They  are 'or' type variables, meaning",
        "a record will  be returned if any  of them match.  Variables",
        "can be up to 10 characters each, but should be concise.",
    };
    std::string s = Clear() + Rule() + C(kBrightYellow);
    for (const char* line : lines)
      s += Spaces(10) + line + "\r\n";
    return s + Rule();
  }
  // The prompts for answers echoed as `echoes`; a blank answer ends the entry.
  std::string VariablePrompts(const std::vector<std::string>& echoes) const {
    std::string s = "\r\n\r\n";
    for (std::size_t n = 1; n <= echoes.size(); ++n) {
      s += C(kBrightGreen) + "Global Search Variable " + std::to_string(n) + ": " + Bell();
      s += Typed(echoes[n - 1]);
      if (Trim(echoes[n - 1]).empty()) break;
      if (n < 3) s += "\r\n";
    }
    return s;
  }
  std::string CautionScreen() const {
    static const char* block1[] = {
        "CAUTION:  You have selected a  global search as your primary",
        "search.  This  means that you  will be  searching the entire",
        "database for  your variables.   Depending upon  what kind of",
        "computer this  BBS is  being run on,  and how  fast the hard",
        "disk is, it  may take a  long time to  build an index.  This",
        "search will  work, but  it will take  a while  to figure out",
        "what records match your variables.",
    };
    std::string s = Clear() + Rule() + C(kBrightYellow);
    for (const char* line : block1)
      s += Spaces(10) + line + "\r\n";
    s += "\r\n";
    s += Spaces(10) + "This  search  may  be aborted  when  building  its  index by\r\n";
    s += Spaces(10) + "pressing the 'A' key.  If you abort and retry, it will start\r\n";
    s += Spaces(10) + "completely over again!\r\n";
    s += "\r\n";
    s += Spaces(10) + "After building  the index,  do not  quit the  browse routine\r\n";
    s += Spaces(10) + "until you are SURE  you are done.  Once  a browse is exited,\r\n";
    s += Spaces(10) + "the door must build the index all over again.\r\n" + Bell();
    return s + Rule() + Pause();
  }

  // Runs f and returns what the caller received meanwhile; the program may end inside it.
  std::string Capture(const std::function<void()>& f) {
    TakeReceived();
    RunToEnd(f);
    return TakeReceived();
  }

  std::vector<int16_t> Browsed() const {
    return std::vector<int16_t>(Door.BrowseList.begin() + 1,
                                Door.BrowseList.begin() + 1 + Door.BrowseCount);
  }

  void UseSampleDatabase() {
    WriteDatabase(SampleBoards());
    MeasureDatabase();
  }
};

}  // namespace dex::testing
