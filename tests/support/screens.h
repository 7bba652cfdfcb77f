// What reaches the caller, byte for byte: the door's banner, menus, prompts, help screens and
// notices and the kit's prompts and fixed texts, written out once for the tests of every suite.
//
// Each screen is given as a caller with colour and bells on receives it (the door's look at
// start-up). Plain() gives what a caller without colour receives of the door's screens, Silent()
// what a caller with the beepers off receives. The bells of kSurvey, kUpdatingNotice and
// EndOfFileNotice ring whatever the beepers say: they do not go through Silent(). The kit's
// prompts have plain forms of their own (kMorePromptPlain ...), not made by Plain().
//
// Leading blanks are counted out (Sp(31) is 31 blanks): a centred text stands after
// INT((80 - length) / 2) of them.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace dex::testing {

// Colour sequences as the caller receives them.
inline const std::string kEsc = "\x1b";
inline const std::string kBrightWhite = "\x1b[0;1;37m";
inline const std::string kBrightCyan = "\x1b[0;1;36m";
inline const std::string kBrightGreen = "\x1b[0;1;32m";
inline const std::string kGreen = "\x1b[0;32m";
inline const std::string kWhite = "\x1b[0;37m";
inline const std::string kBrightRed = "\x1b[0;1;31m";
inline const std::string kBrightMagenta = "\x1b[0;1;35m";
inline const std::string kBrightYellow = "\x1b[0;1;33m";
inline const std::string kBrightBlue = "\x1b[0;1;34m";
// 79 single-line box characters of code page 437.
inline const std::string kRuleText = std::string(79, '\xC4');

// n copies of text.
inline std::string Repeat(std::string_view text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += text;
  return out;
}

namespace screens {

inline std::string Sp(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

inline const std::string kClear = "\x1b[2J";

// ---- the kit ----

inline const std::string kMorePrompt =
    "\x1b[1;31;40mMORE - \x1b[33m[\x1b[31mY\x1b[33m]es, [\x1b[31mN\x1b[33m]o, [\x1b[31mC\x1b[33m]"
    "ontinous\x1b[0m ";
inline const std::string kMorePromptPlain = "MORE - [Y]es, [N]o, [C]ontinous ";
inline const std::string kMoreRedisplayPrompt =
    "\x1b[1;31;40mMORE - \x1b[33m[\x1b[31mY\x1b[33m]es, [\x1b[31mN\x1b[33m]o, [\x1b[31mC\x1b[33m]"
    "ontinous, [\x1b[31mR\x1b[33m]edisplay\x1b[0m ";
inline const std::string kMoreRedisplayPromptPlain =
    "MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay ";
inline const std::string kAnyKeyPrompt =
    "\x1b[1;33;40mPress [\x1b[31mAny Key\x1b[33m] To Continue\x1b[0m ";
inline const std::string kAnyKeyPromptPlain = "Press [Any Key] To Continue ";
// The erasures after the answer: back over the prompt, then the kit's yellow again; the plain
// forms back over it with BS, blank, BS for each character.
inline const std::string kMoreErase = "\x1b[32D\x1b[K" + kBrightYellow;
inline const std::string kMoreRedisplayErase = "\x1b[45D\x1b[K" + kBrightYellow;
inline const std::string kAnyKeyErase = "\x1b[28D\x1b[K" + kBrightYellow;
inline std::string PlainErase(int characters) {
  return Repeat("\b \b", characters);
}

// LineInput: white, the echo of what was typed, the line break after Enter.
inline std::string Typed(const std::string& echo) {
  return kBrightWhite + echo + "\r\n";
}

inline const std::string kTimeWarning = "\r\nYou Have Less Than 5 Minutes Left!\r\n\r\n";
inline const std::string kTimeExpired =
    kBrightRed + "\r\n\r\nYour Time Has Expired!\r\n" + kBrightYellow;
inline const std::string kNoResponse =
    kBrightRed + "\r\n\r\nNo Response In 4 Minutes!\r\n\a" + kBrightYellow;
// The sysop's F8, before the return to the board.
inline const std::string kReturningToTheBbs = kBrightRed + "\r\n\r\nReturning You To The BBS\r\n\a";
inline std::string ReturningTo(const std::string& boardName) {
  return kBrightYellow + "\r\n\r\nReturning to " + boardName + ".\r\n";
}
// The sysop's chat (F10) opens with the greeting, after the kit's cyan; the kit fixture's sysop.
inline const std::string kChatGreetingPlain = "\r\n\r\nHi, This is THE SYSOP\r\n\r\n\a";
// A lost carrier's line on the local screen; it never reaches the caller, whose line has gone.
inline const std::string kLostCarrierText = "Lost Carrier!";

// ---- the door: start-up and main menu ----

inline const std::string kRule = kBrightWhite + kRuleText + "\r\n";
inline const std::string kPause =
    "\r\n" + kBrightBlue + Sp(26) + "(Press any Key to Continue)\r\n\a";

// Up to the credit lines, which are the door's own.
inline const std::string kBanner =
    kClear + kBrightWhite + Sp(22) + "Dialdex Door: A Database of PCBoards\r\n" + kBrightCyan +
    Sp(34) + "Version 1.6\r\n" + Sp(33) + "March 3, 1990\r\n" + "\r\n\r\n" + kBrightGreen;
inline const std::string kSurvey = kBrightMagenta + Sp(26) + "Intializing ......... DONE\a";

// After the banner, in place of the survey.
inline const std::string kUpdatingNotice =
    kBrightRed + Sp(14) + "Sorry, but the database is currently being updated!\r\n" + "\r\n" +
    kPause + kClear + Repeat("\r\n", 10) + kBrightRed +
    "The database is currently being updated by the Sysop so that you can see even\r\n"
    "more PCBoards!  This updating process takes about 10 minutes.  Please try the\r\n"
    "door later.  Thanks for your understanding.\r\n\a" +
    "\r\n" + kPause;

// The main menu over a database of 8 boards (SampleBoards()).
inline const std::string kMainMenu =
    kClear + kBrightGreen + Sp(31) + "DIALDEX MAIN MENU\r\n" + "\r\n" + kGreen + Sp(19) +
    "(8 PCBoards are currently in the database)\r\n" + kRule + "\r\n\r\n" +  //
    kBrightRed + Sp(5) + "1 - Browse the Database\r\n" + "\r\n" +            //
    kBrightYellow + Sp(15) + "2 - Search the Database\r\n" + "\r\n" +        //
    kBrightRed + Sp(25) + "3 - PCBoard Statistics\r\n" + "\r\n" +            //
    kBrightYellow + Sp(35) + "4 - Toggle Color Mode\r\n" + "\r\n" +          //
    kBrightRed + Sp(45) + "5 - Toggle Beepers\r\n" + "\r\n" +                //
    kBrightBlue + Sp(55) + "0 - Exit DIALDEX Door\r\n" + "\r\n\r\n" +        //
    kRule + "\r\n" + kBrightCyan + Sp(27) + "Please Enter Your Choice: \a";

inline const std::string kMainMenuHelp =
    kClear + Repeat("\r\n", 5) + kBrightYellow + "1" + kBrightGreen +
    " - Browse the Database.  This option will allow you to browse the\r\n"
    "    entire world listing of  PCBoards,  sorted by  phone  number.\r\n" +
    "\r\n" + kBrightYellow + "2" + kBrightGreen +
    " - Search the Database.   This option will allow you to trim down\r\n"
    "    the global listing quite a bit.  It will allow you to trim it\r\n"
    "    down to a subset containing only those  numbers that  are  of\r\n"
    "    value to you.\r\n" +
    "\r\n" + kPause;

inline const std::string kStatisticsMissing =
    kClear + kBrightRed + Repeat("\r\n", 8) + Sp(11) +
    "The statistics file is MISSING.  Please notify the Sysop.\r\n" + kPause;

// The fatal-error handler's text; the number follows after one more blank.
inline const std::string kFatalErrorText = "Error in Module VELDOOR. Error # = ";
inline std::string FatalErrorMessage(int number) {
  return "\r\n\r\n" + kFatalErrorText + " " + std::to_string(number) + "\r\n\r\n";
}

// ---- the browser and the record display ----

// The five lines of ShowListingRecord, texts as shown (speeds as decoded, the phone with its
// padding to 14 characters).
inline std::string RecordDisplay(const std::string& name, const std::string& hours,
                                 const std::string& speeds, const std::string& phone14) {
  return kRule +                                                                //
         kBrightMagenta + "BBS/Sysop Name: " + kBrightCyan + name + "\r\n" +    //
         kBrightMagenta + "Hours/Features: " + kBrightCyan + hours + "\r\n" +   //
         kBrightMagenta + "  Baud Support: " + kBrightCyan + speeds + "\r\n" +  //
         kBrightMagenta + "         Phone: " + kBrightCyan + phone14 + "\r\n";
}

// The keys of the status line, between its leading blanks and "   Direction: ".
inline const std::string kBrowseKeys =
    kBrightYellow + "<SPACE>" + kBrightGreen + " or " + kBrightYellow + "<RET>" + kBrightGreen +
    "/" + kBrightYellow + "+" + kBrightGreen + "/" + kBrightYellow + "-" + kBrightGreen + "/" +
    kBrightYellow + "1" + kBrightGreen + ".." + kBrightYellow + "9" + kBrightGreen + "/" +
    kBrightYellow + "B" + kBrightGreen + "/" + kBrightYellow + "E" + kBrightGreen + "/" +
    kBrightYellow + "N" + kBrightGreen + "/" + kBrightYellow + "Q" + kBrightGreen + "/" +
    kBrightYellow + "?";

// The status line under a record: its leading blanks (they centre the position in 22 columns),
// the keys, then `shown`, the direction and the position ("FORWARD   (1 of 120)").
inline std::string BrowseStatus(int blanks, const std::string& shown) {
  return "\r\n" + Sp(blanks) + kBrowseKeys + kBrightBlue + "   Direction: " + shown + "\r\n";
}

inline const std::string kBrowseHelp =
    kRule +  //
    kBrightYellow + "<enter>" + kBrightGreen + " or " + kBrightYellow + "<space>" + kBrightGreen +
    " for next record using current direction.\r\n" +  //
    kBrightYellow + "+" + kBrightGreen + " or " + kBrightYellow + "-" + kBrightGreen +
    " to set direction to forward or backward.\r\n" +                                         //
    kBrightYellow + "B" + kBrightGreen + " to move directly to beginning of database.\r\n" +  //
    kBrightYellow + "E" + kBrightGreen + " to move directly to the end of the database.\r\n" +
    kBrightYellow + "N" + kBrightGreen +
    " to set non-stop continuous mode in current direction.\r\n" +  //
    kBrightYellow + "Q" + kBrightGreen + " or " + kBrightYellow + "<ESC>" + kBrightGreen +
    " to quit to main menu.\r\n" +  //
    kBrightYellow + "1" + kBrightGreen + " to " + kBrightYellow + "9" + kBrightGreen +
    " to jump 10 to 90 records in current direction.\r\n" +              //
    kBrightYellow + "?" + kBrightGreen + " to display this help.\r\n" +  //
    "\r\n" + kPause;

inline const std::string kNonStopForward = kClear + kBrightCyan + Sp(19) +
                                           "Entering FORWARD non-stop continuous mode.\r\n" +
                                           Sp(21) + "After starting, press any key to stop.\r\n";

// The jump refusals for a jump of 30, centred.
inline const std::string kJump30PastTheEnd =
    "\r\n" + Sp(18) + "Jumping 30 would read past end of database.\r\n";
inline const std::string kJump30PastTheBeginning =
    "\r\n" + Sp(11) + "Jumping 30 would read past the beginning of the database.\r\n";

// "FORWARD" or "BACKWARD"; in the current colour, before the pause.
inline std::string EndOfFileNotice(const std::string& direction) {
  return "The door just attempted to read past the end of file, please notify the Sysop,\r\n\a"
         "giving him the message: ERROR - EOF " +
         direction + "\r\n\a";
}

// ---- the searches ----

inline const std::string kPrimarySearchMenu =
    kClear + kBrightGreen + Sp(26) + "SEARCH MENU - PRIMARY SEARCH\r\n" + kRule + "\r\n\r\n" +  //
    kBrightCyan + Sp(10) + "1 - Area Code Search\r\n" + "\r\n" +                                //
    kBrightRed + Sp(20) + "2 - 9600 Baud Search\r\n" + "\r\n" +                                 //
    kBrightCyan + Sp(30) + "3 - 2400 Baud MNP Search\r\n" + "\r\n" +                            //
    kBrightRed + Sp(40) + "4 - Entire Database Global Search\r\n" + "\r\n" +                    //
    kBrightBlue + Sp(50) + "0 - Exit Search Menu\r\n" + "\r\n\r\n" +                            //
    kRule + "\r\n" + kBrightYellow + Sp(24) + "Please Select a Search Option: \a";

// The area-code question and what LineInput echoes of the answer.
inline std::string AreaCodeAsked(const std::string& echo) {
  return "\r\n\r\n" + kBrightWhite + "Please Enter an Area Code: \a" + Typed(echo);
}
inline const std::string kThreeDigitsNotice =
    "\r\n" + kBrightRed + Sp(22) + "AREA CODE MUST BE THREE DIGITS LONG\r\n" + kPause;
inline const std::string kNonDigitNotice =
    "\r\n" + kBrightRed + Sp(13) + "A NON-DIGIT WAS DETECTED IN THE AREA CODE YOU ENTERED!\r\n" +
    kPause;
// code: three characters.
inline std::string NotInTheDatabaseNotice(const std::string& code) {
  return "\r\n" + kBrightRed + Sp(19) + "The " + code + " area code is not in the database.\r\n" +
         kPause;
}

// The area-code menu of a three-character code with n (1 to 9) boards.
inline std::string AreaCodeMenu(const std::string& code, int n) {
  if (code.size() != 3 || n < 1 || n > 9) throw std::invalid_argument("AreaCodeMenu");
  const std::string item = Sp(20);
  return kClear + kBrightGreen + Sp(27) + "SEARCH MENU - (" + code + ") BOARDS\r\n" + "\r\n" +
         kWhite + Sp(26) + "[There are " + std::to_string(n) + " (" + code + ") PCBoards]\r\n" +
         kRule + "\r\n" + kBrightWhite + "Search (" + code + ") For:\r\n" + "\r\n" +
         kBrightMagenta + item + "1 - All Records in (" + code + ")\r\n" +                //
         kBrightYellow + item + "2 - Any 9600 Baud Modems\r\n" +                          //
         kBrightMagenta + item + "3 - U.S. Robotics HST 9600 Baud Modems\r\n" +           //
         kBrightYellow + item + "4 - Hayes V-Series 9600 Baud Modems\r\n" +               //
         kBrightMagenta + item + "5 - Microcomm 9600 Baud Modems\r\n" +                   //
         kBrightYellow + item + "6 - EVI/Fastcomm 9600 Baud Modems\r\n" +                 //
         kBrightMagenta + item + "7 - Telebit/Trailblazer/VenTel 9600 Baud Modems\r\n" +  //
         kBrightYellow + item + "8 - v.32 9600 Baud Modems\r\n" +                         //
         kBrightMagenta + item + "9 - 2400 Baud MNP Modems\r\n" +                         //
         kBrightYellow + item + "G - Global Variables\r\n" +                              //
         kBrightBlue + item + "0 - Exit (" + code + ") Search\r\n" + "\r\n" +             //
         kRule + "\r\n" + kBrightCyan + Sp(22) + "Press Your Choice for (" + code + ") Search: \a";
}

// The 9600-baud menu with a count of 0 to 99 in its title.
inline std::string Menu9600(int count) {
  if (count < 0 || count > 99) throw std::invalid_argument("Menu9600");
  const std::string item = Sp(20);
  return kClear + kBrightGreen + Sp(25) + "SEARCH MENU - 9600 BAUD BOARDS\r\n" + "\r\n" +
         kBrightWhite + Sp(count < 10 ? 24 : 23) + "(There are " + std::to_string(count) +
         " 9600 Baud PCBoards)\r\n" + kRule + "\r\n" + kBrightWhite +
         "Search 9600 Baud Boards For:\r\n" + "\r\n\r\n" +                               //
         kBrightMagenta + item + "1 - All 9600 Baud Modems\r\n" +                        //
         kBrightYellow + item + "2 - U.S. Robotics HST 9600 Baud Modems\r\n" +           //
         kBrightMagenta + item + "3 - Hayes V-Series 9600 Baud Modems\r\n" +             //
         kBrightYellow + item + "4 - Microcomm 9600 Baud Modems\r\n" +                   //
         kBrightMagenta + item + "5 - EVI/Fastcomm 9600 Baud Modems\r\n" +               //
         kBrightYellow + item + "6 - Telebit/Trailblazer/VenTel 9600 Baud Modems\r\n" +  //
         kBrightMagenta + item + "7 - v.32 9600 Baud Modems\r\n" +                       //
         kBrightYellow + item + "G - Global Variables\r\n" +                             //
         kBrightBlue + item + "0 - Exit 9600 Baud Search\r\n" + "\r\n\r\n" +             //
         kRule + "\r\n" + kBrightCyan + Sp(18) + "Press Your Choice for 9600 Baud Board Search\a";
}

// The 2400 MNP menu with a count of 0 to 99 in its title.
inline std::string MenuMnp(int count) {
  if (count < 0 || count > 99) throw std::invalid_argument("MenuMnp");
  const std::string item = Sp(25);
  return kClear + kBrightGreen + Sp(25) + "SEARCH MENU - 2400 MNP BOARDS\r\n" + "\r\n" + kWhite +
         Sp(20) + "(There are " + std::to_string(count) + " reported 2400MNP PCBoards)\r\n" +
         kRule + "\r\n\r\n" +                                                   //
         kBrightMagenta + item + "1 - Search All MNP Boards\r\n" + "\r\n" +     //
         kBrightYellow + item + "G - Global Variables\r\n" + "\r\n" +           //
         kBrightBlue + item + "0 - To Exit 2400 MNP Search\r\n" + "\r\n\r\n" +  //
         kRule + "\r\n" + Sp(21) + "Press Your Choice for 2400 MNP Boards\a";
}

inline const std::string kBuildingIndex =
    "\r\n\r\n" + kBrightWhite + Sp(22) + "Building Index ... One Moment Please\a";
inline const std::string kNoMatches =
    kClear + Repeat("\r\n", 10) + kBrightRed + Sp(3) +
    "Sorry, but your search has no matches.  Please try another search pattern.\a" + "\r\n" +
    kPause;
inline const std::string kNoVariables =
    kClear + Repeat("\r\n", 8) + kBrightRed + Sp(7) +
    "You did not specify any global variables, aborting current search.\a" + "\r\n" + kPause;

// The search variables' help screen, shown before the prompts.
inline const std::string kSearchVariablesHelp =
    kClear + kRule + kBrightYellow + Sp(10) +
    "You can enter up to  three variables for a secondary search.\r\n" + Sp(10) +
    "These variables  will scan  the BBS/Sysop  Name field, phone\r\n" + Sp(10) +
    "number field, and  the hours/features field.   They will NOT\r\n" + Sp(10) +
    "scan the baud field.  They  are 'or' type variables, meaning\r\n" + Sp(10) +
    "a record will  be returned if any  of them match.  Variables\r\n" + Sp(10) +
    "can be up to 10 characters each, but should be concise.\r\n" + kRule;

// The global search's caution screen, shown before the help screen.
inline const std::string kCaution =
    kClear + kRule + kBrightYellow + Sp(10) +
    "CAUTION:  You have selected a  global search as your primary\r\n" + Sp(10) +
    "search.  This  means that you  will be  searching the entire\r\n" + Sp(10) +
    "database for  your variables.   Depending upon  what kind of\r\n" + Sp(10) +
    "computer this  BBS is  being run on,  and how  fast the hard\r\n" + Sp(10) +
    "disk is, it  may take a  long time to  build an index.  This\r\n" + Sp(10) +
    "search will  work, but  it will take  a while  to figure out\r\n" + Sp(10) +
    "what records match your variables.\r\n" + "\r\n" + Sp(10) +
    "This  search  may  be aborted  when  building  its  index by\r\n" + Sp(10) +
    "pressing the 'A' key.  If you abort and retry, it will start\r\n" + Sp(10) +
    "completely over again!\r\n" + "\r\n" + Sp(10) +
    "After building  the index,  do not  quit the  browse routine\r\n" + Sp(10) +
    "until you are SURE  you are done.  Once  a browse is exited,\r\n" + Sp(10) +
    "the door must build the index all over again.\r\n\a" + kRule + kPause;

// Prompt n (1 to 3) for a search variable.
inline std::string VariablePrompt(int n) {
  return kBrightGreen + "Global Search Variable " + std::to_string(n) + ": \a";
}
// The prompt and the echo of the answer. A line break follows the first two answers when they
// are not blank; a blank answer ends the entry.
inline std::string Answer(int n, const std::string& echo) {
  return VariablePrompt(n) + Typed(echo);
}
// After the help screen, before the first prompt.
inline const std::string kBeforeVariablePrompts = "\r\n\r\n";

// The global search's progress line: its start, and a quarter mark ("1/4", "1/2", "3/4").
inline const std::string kScanStart = "\r\n\r\n" + kBrightWhite + "Building Index ";
inline std::string ProgressMark(const std::string& mark) {
  return kBrightGreen + mark + "\a" + kBrightWhite;
}

// ---- the looks ----

// Without colour: every colour sequence gone, a form feed for each clear.
inline std::string Plain(std::string_view screen) {
  std::string out;
  for (std::size_t i = 0; i < screen.size();) {
    if (screen.substr(i, 4) == "\x1b[2J") {
      out += '\f';
      i += 4;
      continue;
    }
    if (screen.substr(i, 2) == "\x1b[") {
      std::size_t end = screen.find_first_not_of("0123456789;", i + 2);
      if (end != std::string_view::npos && screen[end] == 'm') {
        i = end + 1;
        continue;
      }
    }
    out += screen[i++];
  }
  return out;
}

// With the beepers off: no bell.
inline std::string Silent(std::string_view screen) {
  std::string out;
  for (char c : screen)
    if (c != '\a') out += c;
  return out;
}

// As a caller with this colour mode and these beepers receives it.
inline std::string Seen(std::string_view screen, bool colour, bool beepers) {
  std::string out(screen);
  if (!colour) out = Plain(out);
  if (!beepers) out = Silent(out);
  return out;
}

}  // namespace screens
}  // namespace dex::testing
