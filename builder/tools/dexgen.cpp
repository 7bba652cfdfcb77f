// dexgen COUNT SEED [FORMAT]: writes a realistic list of COUNT boards to standard output, the
// same bytes for the same arguments on every machine. FORMAT is pcboard (the default), csv,
// syncterm or nodelist.
//
// pcboard: the published shape of the 1990 listing: a header, a first section of boards by area
// code, a section break, and a second section of boards outside North America and numbers not yet
// verified. Lines end with CR LF; texts are code page 437 (some names carry the glyphs 251 to 254
// and accented letters).
// csv: the Telnet & Dial-Up BBS Guide's CSV, UTF-8, LF line ends, places quoted; every board a
// telnet address of its own, some an SSH port, a few a dial-up number in the Modem column.
// syncterm: a SyncTERM dialing directory, padded keys, a fifth of the boards with a second
// "Name (SSH)" section on the same host, and the secrets a real one holds (UserName, Password).
// nodelist: an FTN nodelist with its CRC, zones, hosts and hubs, nodes with ITN and INA flags or
// a published number and modem flags. Each of these three holds COUNT boards once merged.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and fully defined, so the output never depends on the library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // Each call moves the state on by a fixed step, wrapping at 64 bits, and returns a scrambled
  // copy of it. A value therefore depends only on the seed and on how many draws came before, so
  // one draw added or removed anywhere changes everything generated after it.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1 by remainder. n must be positive: zero would divide by zero, and a negative n
  // would turn into a huge unsigned divisor.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  // Uses up one draw whatever p is. Below(100) gives 0 to 99, so 0 never succeeds and 100 always
  // does.
  bool Percent(int p) { return Below(100) < p; }
  // Returns a reference into v, so v must outlive its use. An empty v would reach Below(0), a
  // division by zero.
  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(Below(static_cast<int>(v.size())))];
  }

 private:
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
// Entries must stay single words without spaces or punctuation, because MakeTodaysBoard also puts
// one of them into a host name.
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

// Repetition sets the weight here too: "24 Hrs" fills three of the nine places and so comes up
// about a third of the time.
const std::vector<std::string> kHours{"24 Hrs",        "24 Hrs",   "24 Hrs",
                                      "24 Hours",      "8pm-6am",  "6pm-8am",
                                      "24 Hrs Wkends", "10pm-7am", "24 Hrs exc 9-10am"};
const std::vector<std::string> kFeatures{
    "Shareware", "Conferences", "Doors",     "Echomail",    "Games",       "Programming",
    "Ham Radio", "Genealogy",   "Medical",   "PC-SIG",      "CD-ROM",      "Adult (18+)",
    "Christian", "Dating",      "Stocks",    "Real Estate", "Writers",     "Flight Sim",
    "Windows",   "OS/2",        "Unix",      "Amiga",       "Mac",         "Ilink",
    "Smartnet",  "RelayNet",    "No Ratios", "Free Reg",    "Subscription"};

// Only lengthens: text already at or past the width comes back whole, never cut, and then pushes
// the next column to the right. The width counts bytes, which equal screen positions in code page
// 437 but not in UTF-8.
std::string Pad(std::string s, std::size_t width) {
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

// Built digit by digit as text, so leading zeros survive and the length is exactly count.
std::string Digits(Random& r, int count) {
  std::string s;
  for (int i = 0; i < count; ++i)
    s += static_cast<char>('0' + r.Below(10));
  return s;
}

// The first part runs from 200 to 999, so the result is eight characters long. With a
// six-character prefix such as "(212) " it fills the 14 positions that Board gives the phone
// number.
std::string LocalNumber(Random& r) {
  return std::to_string(200 + r.Below(800)) + "-" + Digits(r, 4);
}

std::string BoardName(Random& r) {
  std::string board =
      r.Percent(4) ? r.Pick(kDecorated) : r.Pick(kBoardFirst) + " " + r.Pick(kBoardLast);
  std::string sysop = r.Pick(kFirstNames) + " " + r.Pick(kLastNames);
  // The sysop starts at position 32 to 35 of the name text, so the column wavers a little from
  // board to board. The longest plain name, "Northern Lights Connection", has 26 characters, so a
  // gap is left before the sysop.
  std::string name = Pad(board, 32 + static_cast<std::size_t>(r.Below(4))) + sysop;
  if (r.Percent(3)) {
    // A name that runs past the 60 positions, as long entries do.
    name = Pad(board + " - Home of the " + r.Pick(kBoardFirst) + " " + r.Pick(kBoardLast), 40) +
           sysop + " & " + r.Pick(kFirstNames);
  }
  return name;
}

// Builds hours, node count, disk size and features, in that order, as one text of at most 62
// characters. Board puts it after a 17-position column, which makes 79 in all, the width of the
// dashed rule.
std::string HoursFeatures(Random& r) {
  std::string text = r.Pick(kHours);
  // Six boards in ten have a single node, which is not mentioned; the others have 2 to 16.
  int nodes = r.Percent(60) ? 1 : 2 + r.Below(15);
  if (nodes > 1) text += " - " + std::to_string(nodes) + " Nodes";
  text += " - " + std::to_string((1 + r.Below(120)) * 10) + " MB";
  int features = 1 + r.Below(5);
  // The count is the number of tries, not of features shown: a repeated pick is skipped but still
  // uses up its turn, and the first one that would not fit ends the list.
  for (int i = 0; i < features; ++i) {
    std::string f = r.Pick(kFeatures);
    if (text.find(f) != std::string::npos) continue;
    // The first feature always fits: the longest text before it has 38 characters ("24 Hrs exc
    // 9-10am - 16 Nodes - 1200 MB") and the longest feature 12. The " - " chosen for i == 0
    // therefore always opens the list, and commas follow it.
    if (text.size() + 2 + f.size() > 62) break;
    text += (i == 0 ? " - " : ", ") + f;
  }
  return text;
}

// Only appends to the buffer; the callers decide when it goes to standard output.
void Line(std::string& out, const std::string& text) {
  out += text + "\r\n";
}

// Appends one entry: phone and name, modem codes and features, sometimes an extra line or two,
// then the rule that closes it. The phone forms main passes are all 14 characters long, so the
// names begin in the same column.
void Board(std::string& out, Random& r, const std::string& phone) {
  Line(out, Pad(phone, 14) + "   " + BoardName(r));
  std::string speed = r.Pick(kSpeeds);
  // One entry in five has its codes indented by a space. The longest codes, such as "12/24/96-USR
  // V32", have 16 characters, so even then they just fit the 17 positions.
  std::string column = r.Percent(20) ? " " + speed : speed;
  Line(out, Pad(column, 17) + HoursFeatures(r));
  if (r.Percent(8)) {
    Line(out, std::string(17, ' ') + "Also: (" + r.Pick(kAreaCodes) + ") " + LocalNumber(r) + " " +
                  r.Pick(kSpeeds));
  }
  if (r.Percent(2)) Line(out, std::string(17, ' ') + "Formerly " + r.Pick(kBoardFirst) + " BBS");
  Line(out, std::string(79, '-'));
}

// ---- today's lists ----

// The same kinds of boards as the listing's, with an internet address of their own (numbered,
// so that no two boards share one).
struct TodaysBoard {
  // phone and modem are either both set or both empty, so the writers test only phone to tell
  // whether a board has a dial-up number.
  std::string name, sysop, city, region, country, software, host, phone, modem;
  // 23 is the telnet default, which the writers may leave out of their output; an sshPort of 0
  // means the board has no SSH.
  int port = 23, sshPort = 0;
};

const std::vector<std::string> kSoftware{"Mystic",   "Synchronet", "ENiGMA\u00bd", "WWIV",
                                         "Talisman", "Renegade",   "Maximus",      "iniquity",
                                         "PCBoard",  "Wildcat!",   "AmiExpress",   "Telegard"};
const std::vector<std::string> kCities{"Helsinki",       "Z\u00fcrich", "Portland",     "Austin",
                                       "S\u00e3o Paulo", "Melbourne",   "Toronto",      "Denver",
                                       "M\u00fcnchen",   "Bristol",     "Palm Springs", "Oslo"};
// City, region and country are drawn independently, so the places need not exist. An empty region
// keeps its commas in the CSV, as in "Oslo, , Norway".
const std::vector<std::string> kRegions{"", "OR", "TX", "CA", "ON", "CO", "Bavaria", "NSW"};
const std::vector<std::string> kNations{"USA",     "Finland",        "Switzerland",
                                        "Brazil",  "Australia",      "Canada",
                                        "Germany", "United Kingdom", "Norway"};
const std::vector<std::string> kModems{"V.34 33.6k",   "USR Courier HST",
                                       "V.32bis 14.4", "(AMISXE/AMISXE)",
                                       "2400",         "Hayes V-Series 9600"};

// Only the host is unique, through index; names, sysops and phone numbers may repeat. Index 7 with
// "Depot" gives "bbs7.depot.example.net". The callers draw from the same generator between boards,
// so one seed yields different boards in different formats.
TodaysBoard MakeTodaysBoard(Random& r, long index) {
  TodaysBoard b;
  b.name = r.Pick(kBoardFirst) + " " + r.Pick(kBoardLast);
  if (r.Percent(3)) b.name = "The \u201c" + b.name + "\u201d";
  b.sysop = r.Pick(kFirstNames) + " " + r.Pick(kLastNames);
  b.city = r.Pick(kCities);
  b.region = r.Pick(kRegions);
  b.country = r.Pick(kNations);
  b.software = r.Pick(kSoftware);
  b.host = "bbs" + std::to_string(index) + "." + r.Pick(kBoardLast) + ".example.net";
  // tolower takes an int that must hold an unsigned char value, hence the cast before the call.
  for (char& c : b.host)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A quarter of the boards get a port from 2000 to 9999. Of the three in ten with SSH, half use
  // 22 and the rest 2200 to 2299.
  if (r.Percent(25)) b.port = 2000 + r.Below(8000);
  if (r.Percent(30)) b.sshPort = r.Percent(50) ? 22 : 2200 + r.Below(100);
  if (r.Percent(4)) {
    b.phone = r.Pick(kAreaCodes) + "-" + LocalNumber(r);
    b.modem = r.Pick(kModems);
  }
  return b;
}

// Writes and empties the buffer once it has passed 65,536 bytes, so a long list does not pile up
// in memory. The last call must pass force, or the tail of the list would never be written.
void Flush(std::string& out, bool force = false) {
  if (!force && out.size() <= (1u << 16)) return;
  std::fwrite(out.data(), 1, out.size(), stdout);
  out.clear();
}

// Fields are separated by a comma and a space. Only the place is quoted, because it alone contains
// commas; a name, software or modem entry with a comma added to the lists above would shift the
// columns.
void WriteGuideCsv(long count, Random& r) {
  std::string out =
      "bbsName, bbsSysop, newLogin, TelnetAddress, bbsPort, sshPort, WebAddress, location, "
      "Modem, software\n";
  for (long i = 0; i < count; ++i) {
    TodaysBoard b = MakeTodaysBoard(r, i);
    // One host in ten is followed by a stray space, and a port of 23 is left blank about half the
    // time, so a reader has to trim the address and assume the default port.
    out += b.name + ", " + b.sysop + ", NEW, " + b.host + (r.Percent(10) ? " " : "") + ", " +
           (b.port == 23 && r.Percent(50) ? "" : std::to_string(b.port)) + ", " +
           (b.sshPort != 0 ? std::to_string(b.sshPort) : "") + ", http://" + b.host + "/, \"" +
           b.city + ", " + b.region + ", " + b.country + "\", " +
           (b.phone.empty() ? "" : b.phone + " " + b.modem) + ", " + b.software + "\n";
    Flush(out);
  }
  Flush(out, true);
}

void WriteSynctermList(long count, Random& r) {
  std::string out = "; SyncTERM dialing directory\r\n";
  // The tab counts towards the 16 positions, so the equals signs line up. resize would also cut a
  // longer name: "ConnectionType" with its tab takes 15, and a key of more than 15 letters would
  // lose its end.
  auto key = [&](const char* name, const std::string& value) {
    std::string padded = std::string("\t") + name;
    padded.resize(16, ' ');
    out += padded + "=" + value + "\r\n";
  };
  for (long i = 0; i < count; ++i) {
    TodaysBoard b = MakeTodaysBoard(r, i);
    b.name += " " + std::to_string(i);  // section names are unique
    out += "[" + b.name + "]\r\n";
    key("Address", b.host);
    if (b.port != 23) key("Port", std::to_string(b.port));
    key("ConnectionType", "Telnet");
    key("Comment", b.software + " in " + b.city);
    if (r.Percent(30)) {
      key("UserName", b.sysop);
      key("Password", "pw" + Digits(r, 6));
    }
    // SSH boards are 30% of all, and 66% of those get this section, which makes about a fifth. The
    // name already carries the index, so this heading is unique too.
    if (b.sshPort != 0 && r.Percent(66)) {
      out += "[" + b.name + " (SSH)]\r\n";
      key("Address", b.host);
      key("Port", std::to_string(b.sshPort));
      key("ConnectionType", "SSH");
    }
    Flush(out);
  }
  out += "!eof\r\n";
  Flush(out, true);
}

// Takes each byte highest bit first, starting from 0 with polynomial 0x1021; the casts keep 16
// bits after every step. The single byte 0x01 becomes 0x0100, is shifted to 0x8000 in seven steps,
// and the eighth gives 0x1021. Reading the bytes as unsigned char keeps those above 127 from
// spreading their sign into the high bits.
uint16_t Crc16Xmodem(const std::string& bytes) {
  uint16_t crc = 0;
  for (unsigned char c : bytes) {
    crc = static_cast<uint16_t>(crc ^ (c << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Commas separate nodelist fields, so one inside a name would split it. The bytes of UTF-8 letters
// never equal a space or comma and pass unchanged.
std::string Underscored(std::string s) {
  for (char& c : s) {
    if (c == ' ' || c == ',') c = '_';
  }
  return s;
}

void WriteNodelist(long count, Random& r) {
  // The CRC covers everything after the first line: the rest is made first.
  std::string rest = ";S A nodelist of the test network, made by dexgen\r\n;S\r\n";
  // The draw below uses Below(6), so that number must change together with the length of this
  // list.
  static const char* kFlags[] = {"V34,V42B", "HST,V32B,V42B", "V32,MNP", "H96", "PEP", "V32B"};
  // zone and net carry the last numbers given out; hub is the last node number within the current
  // net and starts again at 0 with each new zone or host.
  long zone = 0, net = 0, hub = 0;
  for (long i = 0; i < count; ++i) {
    TodaysBoard b = MakeTodaysBoard(r, i);
    std::string keyword;
    long number;
    // Multiples of 2000 are also multiples of 100, so this test must come first. Board 0 is Zone 1
    // with net 100, board 100 is Host 101 and board 2000 is Zone 2 with net 200. A zone reaches at
    // most net 119, so the net numbers of two zones never meet.
    if (i % 2000 == 0) {
      keyword = "Zone";
      number = ++zone;
      net = zone * 100;
      hub = 0;
    } else if (i % 100 == 0) {
      keyword = "Host";
      number = ++net;
      hub = 0;
    } else {
      // Boards 1, 21, 41, 61 and 81 of each hundred are hubs. The others keep an empty keyword, so
      // their line starts with a comma. Hubs and plain nodes share one counter, which gives them
      // numbers 1 to 99 without repeats.
      if (i % 20 == 1) keyword = "Hub";
      number = ++hub;
    }
    std::string line = keyword + "," + std::to_string(number) + "," + Underscored(b.name) + "," +
                       Underscored(b.city) + "," + Underscored(b.sysop) + ",";
    // A zone gets a published number even if its board has none, in which case one is drawn here.
    // Other boards without a phone go to the internet form, where ITN names the port only if it is
    // not 23.
    if (!b.phone.empty() || keyword == "Zone") {
      line += "1-" + (b.phone.empty() ? r.Pick(kAreaCodes) + "-" + LocalNumber(r) : b.phone) + "," +
              (r.Percent(50) ? "33600" : "9600") + ",CM," + kFlags[r.Below(6)];
    } else {
      line += "-Unpublished-,300," + std::string(r.Percent(60) ? "CM," : "") + "IBN,ITN" +
              (b.port != 23 ? ":" + std::to_string(b.port) : "") + ",INA:" + b.host;
    }
    rest += line + "\r\n";
  }
  // The closing end-of-file byte is left out of the CRC, which is why the next statement drops the
  // last character.
  rest += "\x1a";
  const uint16_t crc = Crc16Xmodem(rest.substr(0, rest.size() - 1));
  // The date is fixed text rather than today's, so the output does not depend on the day it is
  // made. The CRC is written in decimal.
  std::string out =
      ";A Test Nodelist for Friday, January 3, 2025 -- Day number 003 : " + std::to_string(crc) +
      "\r\n" + rest;
  Flush(out, true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: dexgen COUNT SEED [pcboard|csv|syncterm|nodelist] > LIST\n");
    return 2;
  }
  char* end = nullptr;
  long count = std::strtol(argv[1], &end, 10);
  // strtol leaves end at the first character it could not use, so "12x" is refused here. A count
  // of 0 is accepted and gives a list without boards.
  if (*end != '\0' || count < 0) {
    std::fprintf(stderr, "dexgen: COUNT must be a whole number\n");
    return 2;
  }
  uint64_t seed = std::strtoull(argv[2], &end, 10);
  if (*end != '\0') {
    std::fprintf(stderr, "dexgen: SEED must be a whole number\n");
    return 2;
  }
  const std::string format = argc == 4 ? argv[3] : "pcboard";
  if (format != "pcboard") {
    Random today(seed ^ 0x746F646179ull);  // boards of their own, not the listing's
    if (format == "csv") {
      WriteGuideCsv(count, today);
    } else if (format == "syncterm") {
      WriteSynctermList(count, today);
    } else if (format == "nodelist") {
      WriteNodelist(count, today);
    } else {
      std::fprintf(stderr, "dexgen: FORMAT is pcboard, csv, syncterm or nodelist\n");
      return 2;
    }
    // Forces out what the C library still holds, so a failure at this last step, such as a full
    // disk, shows in the exit code.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  Random r(seed);
  std::string out;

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

  // Whole-number division: a COUNT of 100 gives 8 boards here and 92 in the first section. Below
  // 12 there are none, and the second section is only its heading.
  long second = count / 12;  // boards outside the first section
  long first = count - second;
  // First section: area codes in ascending order, a few boards each, listed as they came in.
  std::vector<std::string> codes;
  // All codes are drawn before the first board because they must be sorted. Each is three digits
  // long, so text order is also numeric order, and equal codes end up side by side.
  for (long i = 0; i < first; ++i)
    codes.push_back(r.Pick(kAreaCodes));
  std::sort(codes.begin(), codes.end());
  std::string previous;
  // A repeated number keeps the area code of the entry before it instead of using codes[i]. That
  // code is never higher than codes[i], so the section stays in ascending order.
  for (long i = 0; i < first; ++i) {
    // Now and then a board listed twice under the same number.
    std::string phone = (!previous.empty() && r.Percent(1))
                            ? previous
                            : "(" + codes[static_cast<std::size_t>(i)] + ") " + LocalNumber(r);
    Board(out, r, phone);
    previous = phone;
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
    // Half the numbers are international, such as "+44 81 5550123", and half have the area code in
    // square brackets, the mark for one not yet verified.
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
  // Writes what is left since the buffer last passed its limit; for a short list that is the whole
  // output.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
