// dexgen COUNT SEED: writes a realistic PCBoard listing of COUNT boards to standard output,
// the same bytes for the same COUNT and SEED on every machine. The listing has the published
// shape: a header, a first section of boards by area code, a section break, and a second
// section of boards outside North America and numbers not yet verified. Lines end with CR LF;
// texts are code page 437 (some names carry the glyphs 251 to 254 and accented letters).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and fully defined, so the output never depends on the library.
class Random {
 public:
  // Any seed will do, zero included, because Next adds a constant before it mixes.
  explicit Random(uint64_t seed) : state_(seed) {}
  // Advances the state and returns a mixed copy of it. The sums and products wrap modulo 2^64,
  // which is defined for unsigned types; a signed type here would not be.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be positive: zero would divide by zero, and a negative value would
  // turn into a huge divisor.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  // True for the draws 0 to p - 1, so Percent(4) holds for 4 values in 100. It uses up one draw
  // whatever the answer.
  bool Percent(int p) { return Below(100) < p; }
  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    // The list must not be empty, since its size becomes the divisor in Below. The result refers
    // into the list and is not a copy.
    return v[static_cast<std::size_t>(Below(static_cast<int>(v.size())))];
  }

 private:
  // The whole state of the generator. All helpers share one Random by reference, so adding or
  // removing a single draw changes everything generated after it.
  uint64_t state_;
};

const std::vector<std::string> kAreaCodes{
    "201", "202", "203", "205", "206", "207", "209", "212", "213", "214", "215", "216", "217",
    "218", "219", "301", "302", "303", "304", "305", "307", "308", "309", "312", "313", "314",
    "315", "316", "317", "318", "319", "401", "402", "404", "405", "406", "407", "408", "409",
    "412", "413", "414", "415", "416", "417", "419", "501", "502", "503", "504", "505", "507",
    "508", "509", "512", "513", "514", "515", "516", "517", "518", "519", "601", "602", "603",
    "604", "605", "606", "607", "608", "609", "612", "613", "614", "615", "616", "617", "618",
    "619", "701", "702", "703", "704", "705", "707", "708", "709", "712", "713", "714", "715",
    "716", "717", "718", "719", "801", "802", "803", "804", "805", "806", "808", "812", "813",
    "814", "815", "816", "817", "818", "819", "901", "902", "904", "906", "912", "913", "914",
    "915", "916", "918", "919"};

// Country prefixes for the second section (phone "+44 81 5550123" style).
const std::vector<std::string> kCountries{"+44", "+61", "+31", "+49", "+46", "+27", "+64", "+33"};

// Modem codes as sysops write them, with rough frequencies by repetition.
const std::vector<std::string> kSpeeds{"12/24",
                                       "12/24",
                                       "3/12/24",
                                       "3/12/24",
                                       "24",
                                       "12/24 MNP",
                                       "24 MNP",
                                       "24 MNP",
                                       "12/24/96-HAY",
                                       "96-USR",
                                       "12/24/96-USR",
                                       "12/24/96-USR",
                                       "3/12/24/96-USR",
                                       "24/96-TEL",
                                       "12/24/96-TEL",
                                       "96-MIC V32",
                                       "24/96-MIC",
                                       "12/24/96-EVI",
                                       "24/96 V32",
                                       "12/24/96 V32",
                                       "12/24/96-USR V32",
                                       "24/96-HAY V32",
                                       "12/24/96-MIC MNP",
                                       "96-USR/HAY",
                                       "12/24/96-CMP",
                                       "12/24/96-usr",
                                       "3/12",
                                       "12",
                                       "24/96-TEL MNP",
                                       "12/24/96-USR MNP"};

// The longest entry here has 15 characters and the longest in kBoardLast has 10, so a joined name
// is at most 26 and stays clear of the sysop column, which starts at 32 or later. Changing the
// length of a list also changes what a given seed picks from it.
const std::vector<std::string> kBoardFirst{
    "The Byte",    "Data",         "Silicon",         "Midnight",   "Lone Star",
    "Pioneer",     "Golden Gate",  "Keystone",        "Capital",    "Harbor",
    "Prairie",     "Thunder",      "Crystal",         "Digital",    "Rocky Mountain",
    "Bayou",       "Desert",       "Northern Lights", "Blue Ridge", "Liberty",
    "Cornerstone", "Eagle's Nest", "Pirate's Cove",   "Twilight",   "Gateway",
    "Lakeshore",   "Cyberspace",   "Micro",           "Apex",       "Summit",
    "Night Owl",   "Bit Bucket",   "Programmer's",    "Ham Radio",  "Genealogy",
    "Medical",     "Tech Support", "Compu-Link",      "Heartland",  "Frontier",
    "Old Mill",    "Lighthouse"};
const std::vector<std::string> kBoardLast{
    "BBS",     "Exchange", "Connection", "Board",   "Net",     "Online",  "Systems",
    "Link",    "Depot",    "Junction",   "Hotline", "Castle",  "Works",   "Forum",
    "Station", "Outpost",  "Library",    "Corner",  "PCBoard", "Network", "Emporium"};
const std::vector<std::string> kFirstNames{
    "John",  "Mike",  "Dave",  "Bob",   "Steve", "Tom",    "Bill",  "Jim",   "Gary", "Mark",
    "Linda", "Susan", "Karen", "Nancy", "Carol", "Rick",   "Ed",    "Larry", "Dan",  "Paul",
    "Fred",  "Jerry", "Ken",   "Ron",   "Joe",   "Sharon", "Chuck", "Terry", "Al",   "Pat"};
const std::vector<std::string> kLastNames{
    "Smith",  "Johnson", "Miller",  "Davis",    "Wilson",  "Anderson", "Taylor",   "Thomas",
    "Moore",  "Martin",  "Jackson", "Thompson", "White",   "Harris",   "Clark",    "Lewis",
    "Walker", "Hall",    "Allen",   "Young",    "King",    "Wright",   "Hill",     "Green",
    "Baker",  "Nelson",  "Carter",  "Mitchell", "Roberts", "Turner",   "Phillips", "Campbell",
    "Parker", "Evans",   "Edwards", "Collins",  "Stewart", "Morris",   "Murphy",   "Cook"};
// Names with code-page-437 bytes: accented letters and the glyphs 251 to 254.
const std::vector<std::string> kDecorated{"\xFE The Castle \xFE",
                                          "Caf\x82 Online",
                                          "Se\xA4or Byte",
                                          "Z\x81rich Connection",
                                          "\xFB Verified Data",
                                          "Area 51\xFD",
                                          "Sierra N\xFC Exchange",
                                          "\x8E"
                                          "rger's Den",
                                          "\xFE\xFE Dragon's Lair \xFE\xFE",
                                          "Bj\x94rn's Board",
                                          "Mega\xFD Systems",
                                          "Na\x8Bve User's BBS"};

// An entry is picked as often as it is repeated: "24 Hrs" has three chances in nine.
const std::vector<std::string> kHours{"24 Hrs",        "24 Hrs",   "24 Hrs",
                                      "24 Hours",      "8pm-6am",  "6pm-8am",
                                      "24 Hrs Wkends", "10pm-7am", "24 Hrs exc 9-10am"};
// HoursFeatures detects repeats by a plain substring search, so a feature whose text lies inside
// another one would be dropped when the longer one is already there.
const std::vector<std::string> kFeatures{
    "Shareware", "Conferences", "Doors",     "Echomail",    "Games",       "Programming",
    "Ham Radio", "Genealogy",   "Medical",   "PC-SIG",      "CD-ROM",      "Adult (18+)",
    "Christian", "Dating",      "Stocks",    "Real Estate", "Writers",     "Flight Sim",
    "Windows",   "OS/2",        "Unix",      "Amiga",       "Mac",         "Ilink",
    "Smartnet",  "RelayNet",    "No Ratios", "Free Reg",    "Subscription"};

// Only widens: a text already at or over the width comes back uncut. Widths count bytes, which
// equal screen columns because code page 437 uses one byte per character.
std::string Pad(std::string s, std::size_t width) {
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

// Builds text and not a number, so leading zeros survive and the length is exactly count.
std::string Digits(Random& r, int count) {
  std::string s;
  for (int i = 0; i < count; ++i)
    s += static_cast<char>('0' + r.Below(10));
  return s;
}

// The exchange runs from 200 to 999, so it has three digits and does not begin with 0 or 1. A draw
// of 355 gives "555-" and four digits.
std::string LocalNumber(Random& r) {
  return std::to_string(200 + r.Below(800)) + "-" + Digits(r, 4);
}

// Makes the text after the phone column: the board's name, padding, then the sysop.
std::string BoardName(Random& r) {
  std::string board =
      r.Percent(4) ? r.Pick(kDecorated) : r.Pick(kBoardFirst) + " " + r.Pick(kBoardLast);
  std::string sysop = r.Pick(kFirstNames) + " " + r.Pick(kLastNames);
  // The sysop starts at offset 32 to 35, so the column wavers a little from one board to the next.
  std::string name = Pad(board, 32 + static_cast<std::size_t>(r.Below(4))) + sysop;
  // The long form replaces the name built above but keeps the same board and sysop.
  if (r.Percent(3)) {
    // A name that runs past the 60 positions, as long entries do.
    name = Pad(board + " - Home of the " + r.Pick(kBoardFirst) + " " + r.Pick(kBoardLast), 40) +
           sysop + " & " + r.Pick(kFirstNames);
  }
  return name;
}

// Builds the right-hand text of a board's second line: hours, nodes, disk space and features. It
// stays within 62 characters, so that with the 17 of the modem column the line is no wider than
// the 79-character rule.
std::string HoursFeatures(Random& r) {
  std::string text = r.Pick(kHours);
  // Six boards in ten have one node, which is left unmentioned; the others get 2 to 16.
  int nodes = r.Percent(60) ? 1 : 2 + r.Below(15);
  if (nodes > 1) text += " - " + std::to_string(nodes) + " Nodes";
  // Multiples of ten from 10 to 1200 MB.
  text += " - " + std::to_string((1 + r.Below(120)) * 10) + " MB";
  // This is the number of tries, 1 to 5. Repeats and lack of room can leave fewer features in the
  // text.
  int features = 1 + r.Below(5);
  for (int i = 0; i < features; ++i) {
    std::string f = r.Pick(kFeatures);
    // A repeat still uses up its try and is not drawn again.
    if (text.find(f) != std::string::npos) continue;
    // The 2 is the ", " separator. At 50 characters a feature of 10 just fits (62), while one of
    // 11 ends the list.
    if (text.size() + 2 + f.size() > 62) break;
    // The first feature takes the longer " - ". It has room: the text before it is at most 38
    // characters and the longest feature is 12, which makes 53. Nothing before it matches a
    // feature either, so the first try is not skipped.
    text += (i == 0 ? " - " : ", ") + f;
  }
  return text;
}

// The text must come without a line end, as CR LF is added here.
void Line(std::string& out, const std::string& text) {
  out += text + "\r\n";
}

// Appends one board of three to five lines, closed by a rule. The phone forms main builds are 14
// characters long, so with the three blanks the name starts at offset 17, in line with the hours
// below it.
void Board(std::string& out, Random& r, const std::string& phone) {
  Line(out, Pad(phone, 14) + "   " + BoardName(r));
  std::string speed = r.Pick(kSpeeds);
  // One board in five has its modem codes shifted right by a blank, so a reader of the listing
  // cannot count on them starting in the first column.
  std::string column = r.Percent(20) ? " " + speed : speed;
  // The longest code in kSpeeds has 16 characters, so even with the extra blank it fits the 17
  // columns. A longer one would push the hours to the right.
  Line(out, Pad(column, 17) + HoursFeatures(r));
  // The second number may lie in a different area code from the board's own.
  if (r.Percent(8)) {
    Line(out, std::string(17, ' ') + "Also: (" + r.Pick(kAreaCodes) + ") " + LocalNumber(r) + " " +
                  r.Pick(kSpeeds));
  }
  if (r.Percent(2)) Line(out, std::string(17, ' ') + "Formerly " + r.Pick(kBoardFirst) + " BBS");
  Line(out, std::string(79, '-'));
}

}  // namespace

// Checks both arguments before any output, then builds the listing in a buffer that is written out
// in pieces. Bad usage returns 2 and a failed final flush returns 1.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dexgen COUNT SEED > LISTING\n");
    return 2;
  }
  char* end = nullptr;
  long count = std::strtol(argv[1], &end, 10);
  // The parse must stop at the end of the argument, so "12x" is refused. Zero is accepted and
  // gives the header and the section break without boards.
  if (*end != '\0' || count < 0) {
    std::fprintf(stderr, "dexgen: COUNT must be a whole number\n");
    return 2;
  }
  uint64_t seed = std::strtoull(argv[2], &end, 10);
  if (*end != '\0') {
    std::fprintf(stderr, "dexgen: SEED must be a whole number\n");
    return 2;
  }
  Random r(seed);
  std::string out;

  // The header uses no random draws, so editing its text leaves the generated boards as they are.
  Line(out, "");
  Line(out, "                    NATIONAL LISTING OF PCBOARD BULLETIN BOARDS");
  Line(out, "        Boards that run PCBoard software, as reported by their sysops");
  Line(out, "");
  Line(out, "  Send additions and corrections by modem. Modem codes: 3=300, 12=1200,");
  Line(out, "  24=2400, 96=9600; USR=HST, HAY=Hayes V-Series, MIC=Microcom, TEL=Telebit,");
  Line(out, "  EVI=EVI/Fastcomm, V32=v.32, MNP=MNP error correction.");
  Line(out, "");
  Line(out, "Phone Number      BBS Name                        Sysop Name");
  Line(out, "Modem Codes       Hours / Features");
  Line(out, std::string(79, '-'));

  // Whole division: 100 boards split into 8 and 92, and fewer than 12 leave the second section
  // empty.
  long second = count / 12;  // boards outside the first section
  long first = count - second;
  // First section: area codes in ascending order, a few boards each, listed as they came in.
  std::vector<std::string> codes;
  // One code is drawn for each board before any board is written, because the section has to come
  // out sorted. A code drawn several times becomes a run of that many boards.
  for (long i = 0; i < first; ++i)
    codes.push_back(r.Pick(kAreaCodes));
  std::sort(codes.begin(), codes.end());
  // Empty only before the first board, which has nothing to repeat.
  std::string previous;
  // A repeated number brings its own area code along and codes[i] goes unused. That code is never
  // higher than codes[i], so the ascending order still holds.
  for (long i = 0; i < first; ++i) {
    // Now and then a board listed twice under the same number.
    std::string phone = (!previous.empty() && r.Percent(1))
                            ? previous
                            : "(" + codes[static_cast<std::size_t>(i)] + ") " + LocalNumber(r);
    Board(out, r, phone);
    previous = phone;
    // Writes the buffer once it passes 65,536 bytes, checked after a complete board, so it does
    // not grow with COUNT.
    if (out.size() > (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }

  Line(out, "");
  Line(out, "        BOARDS OUTSIDE NORTH AMERICA, AND NUMBERS NOT YET VERIFIED [ ]");
  Line(out, "        Dial the international access code before the country code.");
  Line(out, std::string(79, '-'));
  for (long i = 0; i < second; ++i) {
    std::string phone;
    // Half are foreign numbers and half are domestic ones in square brackets, where the first
    // section uses round ones. They are not sorted.
    if (r.Percent(50)) {
      phone = r.Pick(kCountries) + " " + Digits(r, 2) + " " + Digits(r, 7);
    } else {
      phone = "[" + r.Pick(kAreaCodes) + "] " + LocalNumber(r);
    }
    Board(out, r, phone);
    if (out.size() > (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  // Writes what is left since the last full buffer; for a small COUNT that is the whole listing.
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Flushing here lets an error on the buffered output, such as a full disk, still reach the exit
  // status.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
