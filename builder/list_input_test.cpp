/*
 * Checks how a list is recognised and handed to its reader. The ListKinds tests call
 * DetectListKind directly on short strings, so no file is involved. The OpenedList tests write a
 * list into a temporary folder and go through the order the class needs: construct, TellKind,
 * Reader, then Next until it returns false. TellKind must come before Reader, since the kind stays
 * PCBoard until then and Reader would return with neither the encoding nor the CRC worked out.
 */
#include "builder/list_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/error.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace dex {
namespace {

TEST(ListKinds, AreToldApartByTheirContent) {
  struct Case {
    const char* what;
    std::string head;
    const char* fileName;
    ListKind kind;
  } cases[] = {
      {"guide CSV", "bbsName, bbsSysop, newLogin, TelnetAddress, bbsPort\nA, B, , a.example, 23\n",
       "bbslist.csv", ListKind::kGuideCsv},
      {"guide CSV after a byte-order mark",
       "\xEF\xBB\xBF"
       "bbsName,TelnetAddress\n",
       "x", ListKind::kGuideCsv},
      {"SyncTERM", "; SyncTERM\r\n[Acid BBS]\r\nAddress=acid.org\r\n", "syncterm.lst",
       ListKind::kSyncterm},
      {"nodelist", ";A FidoNet Nodelist for Friday, January 3, 2025 -- Day number 003 : 1\r\n",
       "NODELIST.003", ListKind::kNodelist},
      {"PCBoard", "   NATIONAL LISTING\r\n-----\r\n(201) 555-0101   Board\r\n", "pcb.lst",
       ListKind::kPcboard},
      {"anything else goes to the PCBoard reader, which tells", "just some text\n", "notes.txt",
       ListKind::kPcboard},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DetectListKind(c.head, c.fileName, std::nullopt, "X"), c.kind) << c.what;
  // A forced kind is returned before any of the format tests look at the content, so a section
  // header does not matter here.
  EXPECT_EQ(DetectListKind("[Acid]\n", "x", ListKind::kPcboard, "X"), ListKind::kPcboard);
  EXPECT_EQ(ListKindByName("SyncTERM"), ListKind::kSyncterm);
  EXPECT_EQ(ListKindByName("csv"), ListKind::kGuideCsv);
  EXPECT_FALSE(ListKindByName("xml").has_value());
}

TEST(ListKinds, AnEncryptedSynctermListIsRefused) {
  // The length is given because the bytes hold NULs: built from the bare literal, the string would
  // end after \x93, and that one byte does not look binary.
  const std::string binary("\x93\x00\x17\x8a\x01\x02garbage\x00\x00", 15);
  // One case for each way to a refusal: the directive alone, under a neutral name; binary bytes
  // under the known name in another case; and binary bytes under any name when the format is
  // forced.
  for (const auto& [head, name, forced] :
       {std::tuple<std::string, const char*, std::optional<ListKind>>{"!encrypt\n\x01\x02", "x",
                                                                      std::nullopt},
        {binary, "SyncTERM.lst", std::nullopt},
        {binary, "dir.bin", ListKind::kSyncterm}}) {
    try {
      DetectListKind(head, name, forced, "/HOME/SYSOP/SYNCTERM.LST");
      ADD_FAILURE() << "an encrypted list was taken: " << name;
    } catch (const Error& e) {
      // rfind with position 0 matches only at the start, so the advice that follows in the message
      // can be reworded freely.
      EXPECT_EQ(std::string(e.what()).rfind("/HOME/SYSOP/SYNCTERM.LST: this SyncTERM dialing "
                                            "directory is encrypted",
                                            0),
                0u)
          << e.what();
    }
  }
  // Binary bytes under another name are no SyncTERM list: the PCBoard reader refuses them.
  EXPECT_EQ(DetectListKind(binary, "dir.bin", std::nullopt, "X"), ListKind::kPcboard);
}

TEST(OpenedList, ReadsAListThroughOnceForItsEncodingAndCrc) {
  testing::TempDir dir;
  const std::string rest = ",1,N\xC3\xA9,L,S,-Unpublished-,300,ITN:a.example\r\n";
  const std::string text = ";A Nodelist for x -- Day number 3 : 0\r\n" + rest + "\x1A";
  testing::WriteBytes(dir.PathOf("nodelist.003"), text);
  OpenedList list(dir.PathOf("nodelist.003"), "NODELIST.003", {});
  list.TellKind(std::nullopt);
  EXPECT_EQ(list.kind(), ListKind::kNodelist);
  EXPECT_TRUE(list.regularFile());
  bool utf8 = false;
  std::optional<uint16_t> crc;
  std::unique_ptr<LineReader> reader = list.Reader(utf8, crc);
  EXPECT_TRUE(utf8);
  // The CRC of what follows the first line, the final Ctrl-Z left out.
  uint16_t expected = 0;
  // The CRC bit by bit, highest bit first, without Crc16's tables, so that a mistake in them
  // cannot hide. A byte 0x01 enters as 0x0100, is 0x8000 after seven shifts, and the eighth gives
  // 0x1021. The 44 bytes of rest take five of Crc16's eight-byte steps and four single ones, too
  // few for its folding.
  for (unsigned char b : rest) {
    expected ^= static_cast<uint16_t>(b << 8);
    for (int bit = 0; bit < 8; ++bit)
      expected =
          static_cast<uint16_t>(expected & 0x8000 ? (expected << 1) ^ 0x1021 : expected << 1);
  }
  EXPECT_EQ(crc, expected);
  std::string_view line;
  ASSERT_TRUE(reader->Next(line));  // read from the start again
  EXPECT_EQ(line.substr(0, 3), ";A ");
}

// The scan reads a list in pieces: a character across two of them, a byte-order mark on the
// first, and the bytes that decide it far from the start are all seen.
TEST(OpenedList, TheScanSeesAWholeListInPiecesAndTheReaderStartsAgain) {
  struct Case {
    bool bom;
    std::size_t at;  // where the tested bytes go in the list
    std::string bytes;
    bool utf8;
  };
  // Offsets count from the start of the file, mark included: \xC3 at 65535 leaves \xA9 at 65536,
  // while the three-byte dash at 65533 ends at 65535. All lie beyond kSniffBytes, so the head
  // alone cannot settle the encoding. In the last case one cut-off character undoes the valid one
  // before it.
  const Case cases[] = {
      {false, 65535, "\xC3\xA9", true},  // split at the first piece's end
      {true, 65535, "\xC3\xA9", true},   // the same with a mark before
      {true, 65533, "\xE2\x80\x94", true},
      {true, 200000, "", false},       // ASCII: the mark is no character of it
      {false, 300000, "\xE9", false},  // CP437 past several pieces
      {false, 300000, "\xC3\xA9\xC3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    testing::TempDir dir;
    const std::string start = (c.bom ? "\xEF\xBB\xBF" : "") + std::string("; c\n[A]\n");
    std::string text = start;
    // Adds comment lines of 79 bytes and stops with at least two bytes left before c.at, so the
    // subtraction below cannot wrap.
    while (text.size() + 80 < c.at)
      text += ";" + std::string(76, 'x') + "\r\n";
    // Pads to exactly c.at. With a mark and 65535, the text is 11 + 829 * 79 = 65502 bytes long;
    // the semicolon and 32 y's fill the rest.
    text += ";" + std::string(c.at - text.size() - 1, 'y') + c.bytes + "\r\n";
    text += "\tAddress=a.example\r\n";
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    testing::WriteBytes(dir.PathOf("syncterm.lst"), text);
    OpenedList list(dir.PathOf("syncterm.lst"), "SYNCTERM.LST", {});
    list.TellKind(std::nullopt);
    ASSERT_EQ(list.kind(), ListKind::kSyncterm);
    // Starts as the wrong answer, so the check passes only if Reader sets it.
    bool utf8 = !c.utf8;
    std::optional<uint16_t> crc;
    std::unique_ptr<LineReader> reader = list.Reader(utf8, crc);
    EXPECT_EQ(utf8, c.utf8);
    EXPECT_FALSE(crc.has_value());
    std::string_view line;
    ASSERT_TRUE(reader->Next(line));
    EXPECT_EQ(line, "; c");  // the mark left out
    std::string last;
    while (reader->Next(line))
      last = line;
    // The scan has already read the file to its end; an equal count shows that the reader neither
    // lost nor repeated a line.
    EXPECT_EQ(reader->number(), lines);
    EXPECT_EQ(last, "\tAddress=a.example");
  }
}

TEST(OpenedList, AMissingListOrADirectoryIsNamed) {
  testing::TempDir dir;
  try {
    OpenedList list(dir.PathOf("none.csv"), "/X/NONE.CSV", {});
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot open the listing /X/NONE.CSV: No such file or directory");
  }
  // Opening a directory read-only succeeds, so this refusal comes from the fstat check after the
  // open.
  EXPECT_THROW(OpenedList(dir.path(), "/X", {}), Error);
}

}  // namespace
}  // namespace dex
