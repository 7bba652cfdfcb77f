/*
 * Checks the encoding and decoding of side files, the test of whether one belongs to a database,
 * and the fingerprint that both rest on. One sample file feeds the round trip and the damage
 * cases: it is encoded, then either compared field by field and byte by byte, or altered and
 * decoded again. Damage inside the body has to be resealed with a fresh trailer, because a stale
 * trailer is reported instead of the structural fault. The fingerprint is checked by itself
 * against known values and for independence from how the input is split.
 */
#include "listing/side_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/error.h"
#include "listing/formats.h"

namespace dex {
namespace {

SideFile Sample() {
  SideFile file;
  // Three records' worth of bytes, to agree with the record count of 3 set below;
  // SideFileBelongsTo rejects a header where the two differ.
  file.header.databaseLength = 3 * kListingRecordLength;
  // Eight different bytes, so that a wrong byte order shows up in the encoded header.
  file.header.databaseFingerprint = 0x0123456789ABCDEFull;
  // Sources refer to these entries by index, so their order matters: the 2 in longPhone's source
  // means NODELIST.003.
  file.lists = {{ListKind::kGuideCsv, "/SRV/LISTS/BBSLIST.CSV"},
                {ListKind::kSyncterm, "SYNCTERM.LST"},
                {ListKind::kNodelist, "NODELIST.003"}};
  SideRecord both;
  both.services = {{ServiceProtocol::kTelnet, 23, "acid.org"},
                   {ServiceProtocol::kSsh, 2222, "acid.org"}};
  both.sources = {{0, 2, ""}, {1, 7, "Acid BBS (SSH)"}};
  SideRecord longPhone;
  longPhone.phoneText = "44-20-7946-0000";
  // The host length is stored in one byte, so 255 characters is the longest host that fits.
  longPhone.services = {{ServiceProtocol::kRlogin, 513, std::string(255, 'h')}};
  longPhone.sources = {{2, 9, "2:250/6"}};
  // The last record is empty, which covers a board with no services, sources or phone text.
  file.records = {both, longPhone, SideRecord{}};
  file.header.recordCount = 3;
  return file;
}

TEST(SideFile, RoundTripsEveryField) {
  const SideFile file = Sample();
  const std::string bytes = EncodeSideFile(file);
  EXPECT_EQ(DecodeSideFile(bytes, "DIALDEX.SVC"), file);
  // The header at its offsets, little-endian.
  EXPECT_EQ(bytes.substr(0, 8), std::string("DXSVC\r\n\x1A", 8));
  // The explicit length keeps the NUL bytes, at which a plain literal would end.
  EXPECT_EQ(bytes.substr(kSideVersionOffset, 4), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(bytes.substr(kSideRecordCountOffset, 4), std::string("\x03\x00\x00\x00", 4));
  // 0x01CB is 459, three records of 153 bytes.
  EXPECT_EQ(bytes.substr(kSideDatabaseLengthOffset, 8), std::string("\xCB\x01\0\0\0\0\0\0", 8));
  EXPECT_EQ(bytes.substr(kSideFingerprintOffset, 8), "\xEF\xCD\xAB\x89\x67\x45\x23\x01");
  EXPECT_EQ(bytes.substr(kSideListCountOffset, 2), std::string("\x03\x00", 2));
  EXPECT_EQ(DecodeSideHeader(bytes, "X"), file.header);
  // The trailer is the fingerprint of everything before it.
  const std::string body = bytes.substr(0, bytes.size() - kSideTrailerLength);
  uint64_t trailer = 0;
  // Starts at the last byte, the most significant one, and shifts it up as the lower ones follow.
  for (int i = 7; i >= 0; --i)
    trailer = (trailer << 8) | static_cast<unsigned char>(bytes[body.size() + i]);
  EXPECT_EQ(trailer, DatabaseFingerprint(body));
}

TEST(SideFile, TellsWhetherItBelongsToADatabase) {
  SideHeader h{2, 2 * kListingRecordLength, 77};
  EXPECT_TRUE(SideFileBelongsTo(h, 2 * kListingRecordLength, 77));
  EXPECT_FALSE(SideFileBelongsTo(h, 2 * kListingRecordLength, 78));  // other bytes
  EXPECT_FALSE(SideFileBelongsTo(h, 3 * kListingRecordLength, 77));  // other length
  // Three records no longer fit a length of two, although length and fingerprint still match the
  // database.
  h.recordCount = 3;
  EXPECT_FALSE(SideFileBelongsTo(h, 2 * kListingRecordLength, 77));  // count and length differ
}

// Rewrites the trailer so that a damage inside the body is found by the structure checks.
std::string Resealed(std::string bytes) {
  // Drops the old trailer first, so callers can splice a whole encoded file and leave its stale
  // trailer on.
  bytes.resize(bytes.size() - kSideTrailerLength);
  return bytes + EncodeSideTrailer(DatabaseFingerprint(bytes));
}

TEST(SideFile, DamagedFilesAreRefusedNamingTheFile) {
  const std::string good = EncodeSideFile(Sample());
  // The first service of record 1 follows the header and the list table.
  std::size_t firstService = kSideHeaderLength;
  // Each list entry takes three bytes besides its path. With paths of 22, 12 and 12 characters the
  // table is 55 bytes, so the first service starts 56 bytes after the header.
  for (const SideList& list : Sample().lists)
    firstService += 3 + list.path.size();
  firstService += 1;  // the service count
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", "it ends inside the header"},
      {"cut in the header", good.substr(0, 20), "it ends inside the header"},
      {"another file", "This is a text file, not a side file at all.", "does not begin as a side"},
      {"newer version", Resealed(good.substr(0, 8) + "\x02" + good.substr(9)), "format version 2"},
      {"unknown flags", Resealed(good.substr(0, 10) + "\x01" + good.substr(11)), "flags"},
      {"cut short", good.substr(0, good.size() - 5), "do not match its trailer"},
      {"a byte changed", good.substr(0, 50) + "\x7F" + good.substr(51), "do not match"},
      {"too many records",
       Resealed(good.substr(0, 12) + std::string("\x00\x80\x00\x00", 4) + good.substr(16)),
       "32768 records"},
      {"records run past the end",
       Resealed(good.substr(0, 12) + std::string("\x04\x00\x00\x00", 4) + good.substr(16)),
       "it ends inside a record"},
      {"bytes left over",
       Resealed(good.substr(0, good.size() - 8) + "x" + good.substr(good.size() - 8)),
       "1 bytes after the last record"},
      {"protocol 9",
       Resealed(good.substr(0, firstService) + "\x09" + good.substr(firstService + 1)),
       "unknown protocol 9"},
      {"port 0",
       Resealed(good.substr(0, firstService + 1) + std::string("\0\0", 2) +
                good.substr(firstService + 3)),
       "port 0"},
      {"no host",
       Resealed(good.substr(0, firstService + 3) + std::string("\0", 1) +
                good.substr(firstService + 4)),
       "without a host"},
      {"unknown list kind",
       Resealed(good.substr(0, kSideHeaderLength) + "\x07" + good.substr(kSideHeaderLength + 1)),
       "unknown kind 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      DecodeSideFile(c.bytes, "/SRV/NODE/DIALDEX.SVC");
      // Does not stop the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("/SRV/NODE/DIALDEX.SVC: damaged side file: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
}

TEST(SideFile, ASourceOutsideTheListTableIsDamage) {
  SideFile file = Sample();
  // With three lists the valid indexes are 0 to 2, so 3 is the first one outside.
  file.records[1].sources[0].list = 3;
  EXPECT_THROW(DecodeSideFile(EncodeSideFile(file), "X"), Error);
}

TEST(Fingerprint, IsXxHash64) {
  // The reference values of xxHash64 with seed 0.
  EXPECT_EQ(DatabaseFingerprint(""), 0xEF46DB3751D8E999ull);
  EXPECT_EQ(DatabaseFingerprint("abc"), 0x44BC2CF5AD770999ull);
  // At 39 bytes this exceeds xxHash64's 32-byte stripe, so it also exercises the main loop that
  // the shorter inputs skip.
  EXPECT_EQ(DatabaseFingerprint("Nobody inspects the spammish repetition"), 0xFBCEA83C8A378BF1ull);
}

TEST(Fingerprint, InPiecesEqualsWhole) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i)
    bytes += static_cast<char>(i * 7 + 3);
  const uint64_t whole = DatabaseFingerprint(bytes);
  // Sizes just below, at and above the 32-byte stripe test the carrying over of partial stripes;
  // 999 leaves a final piece of one byte.
  for (std::size_t piece : {1u, 5u, 31u, 32u, 33u, 153u, 999u}) {
    Fingerprint f;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      f.Update(std::string_view(bytes).substr(at, piece));
    EXPECT_EQ(f.Finish(), whole) << piece;
  }
  std::string changed = bytes;
  changed[500] ^= 1;
  EXPECT_NE(DatabaseFingerprint(changed), whole);
}

}  // namespace
}  // namespace dex
