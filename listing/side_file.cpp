/*
 * Turns the side data of a listing database into bytes and back, and computes the hash that ties
 * the two files together. Encoding lays down a head, then the records, then a trailer hashing what
 * came before; EncodeSideFile chains these steps, and a caller doing them itself has to keep that
 * order. Decoding checks the header, then the trailer, and only then walks lists and records.
 * ParseSideRecord reports failure by returning 0, while the header and whole-file decoders throw.
 * Fingerprint carries its state between calls, so bytes may arrive in pieces.
 */
#include "listing/side_file.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/error.h"
#include "listing/formats.h"

namespace dex {

namespace {

// Keeps the low 8 bits and drops the rest without complaint, which is what lets PutU16 pass its
// value unmasked; range checks are the caller's job.
void PutU8(std::string& out, std::size_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
}
// Low byte first whatever the host's order: 513 (0x0201) goes out as 01 02.
void PutU16(std::string& out, std::size_t value) {
  PutU8(out, value);
  PutU8(out, value >> 8);
}
void PutU32(std::string& out, uint64_t value) {
  for (int i = 0; i < 4; ++i)
    PutU8(out, static_cast<std::size_t>(value >> (8 * i)));
}
void PutU64(std::string& out, uint64_t value) {
  for (int i = 0; i < 8; ++i)
    PutU8(out, static_cast<std::size_t>(value >> (8 * i)));
}
// A text with its length in front (two bytes), cut at `limit`.
void PutText16(std::string& out, std::string_view text, std::size_t limit = kMaxSideText) {
  text = text.substr(0, limit);
  // The length is taken after the cut, so it matches the bytes that follow and, at the default
  // limit, fits in two bytes.
  PutU16(out, text.size());
  out.append(text);
}

// Starts at the highest byte and shifts down to the first, so bytes 17 00 (hex) give 23. Going
// byte by byte, it needs no alignment and gives the same value on any host; `bytes` may be at most
// 8.
uint64_t Load(const unsigned char* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | p[i];
  return value;
}

// Reads fields off the bytes; every read is bounded by the end, and a read past it throws.
class Reader {
 public:
  // Keeps a pointer to the bytes and a reference to the path, so both must outlive the reader.
  Reader(std::string_view bytes, const std::string& path)
      : data_(reinterpret_cast<const unsigned char*>(bytes.data())),
        size_(bytes.size()),
        path_(path) {}

  uint64_t Number(int bytes, const char* what) {
    Need(static_cast<std::size_t>(bytes), what);
    uint64_t value = Load(data_ + pos_, bytes);
    pos_ += static_cast<std::size_t>(bytes);
    return value;
  }
  std::string Text(std::size_t length, const char* what) {
    Need(length, what);
    std::string text(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    return text;
  }
  std::size_t pos() const { return pos_; }
  // The position is where reading stopped: the start of a field that did not fit, but the byte
  // after a field whose value was refused. A wrong version, for instance, is reported at byte 10.
  [[noreturn]] void Damaged(const std::string& what) const {
    throw Error(kErrBadFileLength, path_ + ": damaged side file: " + what + " (at byte " +
                                       std::to_string(pos_) + "); build the database again.");
  }

 private:
  void Need(std::size_t bytes, const char* what) const {
    // pos_ never exceeds size_, so the subtraction cannot wrap; writing it as pos_ + bytes > size_
    // could overflow for a huge length.
    if (bytes > size_ - pos_) Damaged(std::string("it ends inside ") + what);
  }

  const unsigned char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  const std::string& path_;
};

// The multipliers of xxHash64. The starting lanes_ in the header are built from the first two, and
// stored trailers and database fingerprints depend on them all, so changing one makes existing
// side files fail their check.
constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kP3 = 0x165667B19E3779F9ull;
constexpr uint64_t kP4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kP5 = 0x27D4EB2F165667C5ull;

// r must lie between 1 and 63, since shifting a 64-bit value by 64 is undefined.
constexpr uint64_t Rotl(uint64_t x, int r) {
  return (x << r) | (x >> (64 - r));
}
constexpr uint64_t Round(uint64_t acc, uint64_t input) {
  return Rotl(acc + input * kP2, 31) * kP1;
}
constexpr uint64_t MergeRound(uint64_t acc, uint64_t lane) {
  return (acc ^ Round(0, lane)) * kP1 + kP4;
}
// memcpy permits an unaligned p, and the swap on big-endian hosts keeps the fingerprint the same
// on every machine.
uint64_t Read64(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

const char* ProtocolName(ServiceProtocol protocol) {
  switch (protocol) {
    case ServiceProtocol::kTelnet:
      return "telnet";
    case ServiceProtocol::kSsh:
      return "ssh";
    case ServiceProtocol::kRlogin:
      return "rlogin";
  }
  // Reached only by a value outside the enumerators, which a cast can produce. With no default
  // case above, a compiler can warn when a protocol is added but not named here.
  return "?";
}

// The record count must also agree with the length: 100 records need exactly 15300 bytes. Widening
// the count first keeps the product in 64 bits.
bool SideFileBelongsTo(const SideHeader& header, uint64_t databaseLength, uint64_t fingerprint) {
  return header.databaseLength == databaseLength && header.databaseFingerprint == fingerprint &&
         databaseLength == uint64_t{header.recordCount} * kListingRecordLength;
}

// The fields go out in offset order with nothing between them, so adding or resizing one shifts
// the kSide...Offset constants and kSideHeaderLength, which the decoder relies on.
std::string EncodeSideHead(const SideHeader& header, const std::vector<SideList>& lists) {
  std::string out(kSideMagic.begin(), kSideMagic.end());
  PutU16(out, kSideVersion);
  PutU16(out, 0);
  PutU32(out, header.recordCount);
  PutU64(out, header.databaseLength);
  PutU64(out, header.databaseFingerprint);
  PutU16(out, lists.size());
  for (const SideList& list : lists) {
    PutU8(out, static_cast<std::size_t>(list.kind));
    PutText16(out, list.path);
  }
  return out;
}

// Has to apply the same cuts as WriteSideRecord, because the buffer is sized from this result. One
// service with an 11-byte host, no phone text and one source with an empty entry take 4 + (4 + 11)
// + 8 = 27 bytes.
std::size_t SideRecordLength(const SideRecordView& record) {
  const std::size_t services = std::min(record.services.size(), kMaxSideCount);
  const std::size_t sources = std::min(record.sources.size(), kMaxSideCount);
  std::size_t size = 1 + 2 + std::min(record.phoneText.size(), kMaxSideText) + 1;
  for (std::size_t i = 0; i < services; ++i)
    size += 4 + std::min(record.services[i].host.size(), kMaxHostLength);
  for (std::size_t i = 0; i < sources; ++i)
    size += 8 + std::min(record.sources[i].entry.size(), kMaxSideText);
  return size;
}

// Writes without any bounds check, so p must have room for SideRecordLength(record) bytes. The two
// lambdas share p by reference and advance it, which makes the order of the calls the file layout.
void WriteSideRecord(const SideRecordView& record, unsigned char* p) {
  auto put = [&p](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      *p++ = static_cast<unsigned char>(value >> (8 * i));
  };
  auto text = [&p](std::string_view t) {
    if (t.empty()) return;  // an empty view may have no address
    std::memcpy(p, t.data(), t.size());
    p += t.size();
  };
  const std::size_t services = std::min(record.services.size(), kMaxSideCount);
  put(services, 1);
  for (std::size_t i = 0; i < services; ++i) {
    const ServiceView& s = record.services[i];
    // Cut to 255 bytes so that the length fits the single byte written for it.
    const std::string_view host = s.host.substr(0, kMaxHostLength);
    put(static_cast<uint64_t>(s.protocol), 1);
    put(s.port, 2);
    put(host.size(), 1);
    text(host);
  }
  const std::string_view phone = record.phoneText.substr(0, kMaxSideText);
  put(phone.size(), 2);
  text(phone);
  const std::size_t sources = std::min(record.sources.size(), kMaxSideCount);
  put(sources, 1);
  for (std::size_t i = 0; i < sources; ++i) {
    const SourceView& s = record.sources[i];
    const std::string_view entry = s.entry.substr(0, kMaxSideText);
    put(s.list, 2);
    put(s.line, 4);
    put(entry.size(), 2);
    text(entry);
  }
}

// The record's views must not point into out, because resize may move its buffer. For the same
// reason the write address is taken only after the resize.
void AppendSideRecord(const SideRecordView& record, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + SideRecordLength(record));
  WriteSideRecord(record, reinterpret_cast<unsigned char*>(out.data() + start));
}

// The views borrow the strings of record, which stay alive for the whole call; only the encoded
// bytes reach out.
void AppendSideRecord(const SideRecord& record, std::string& out) {
  SideRecordView view;
  for (const Service& s : record.services)
    view.services.push_back({s.protocol, s.port, s.host});
  view.phoneText = record.phoneText;
  for (const SideSource& s : record.sources)
    view.sources.push_back({s.list, s.line, s.entry});
  AppendSideRecord(view, out);
}

std::string EncodeSideTrailer(uint64_t fingerprintOfBody) {
  std::string out;
  PutU64(out, fingerprintOfBody);
  return out;
}

std::string EncodeSideFile(const SideFile& file) {
  SideHeader header = file.header;
  // Only the count is replaced. The database length and fingerprint are kept as given, so the
  // caller must have filled them in.
  header.recordCount = static_cast<uint32_t>(file.records.size());
  std::string out = EncodeSideHead(header, file.lists);
  for (const SideRecord& record : file.records)
    AppendSideRecord(record, out);
  // The hash is computed before the append, so it covers the head and records but not the trailer
  // itself.
  out += EncodeSideTrailer(DatabaseFingerprint(out));
  return out;
}

// Reads only the first 32 bytes and leaves the list count to DecodeSideFile. Magic comes before
// version, so a foreign file is reported as such and not as a strange version.
SideHeader DecodeSideHeader(std::string_view bytes, const std::string& shownPath) {
  Reader in(bytes, shownPath);
  std::string magic = in.Text(kSideMagic.size(), "the header");
  if (std::memcmp(magic.data(), kSideMagic.data(), kSideMagic.size()) != 0) {
    in.Damaged("it does not begin as a side file");
  }
  const uint64_t version = in.Number(2, "the header");
  if (version != kSideVersion) {
    in.Damaged("format version " + std::to_string(version) + ", not " +
               std::to_string(kSideVersion));
  }
  if (in.Number(2, "the header") != 0) in.Damaged("flags this version does not know");
  SideHeader header;
  header.recordCount = static_cast<uint32_t>(in.Number(4, "the header"));
  header.databaseLength = in.Number(8, "the header");
  header.databaseFingerprint = in.Number(8, "the header");
  // Bounds the count before DecodeSideFile uses it to size and loop over the records.
  if (header.recordCount > static_cast<uint32_t>(kMaxRecords)) {
    in.Damaged(std::to_string(header.recordCount) + " records, more than a database holds");
  }
  return header;
}

SideFile DecodeSideFile(std::string_view bytes, const std::string& shownPath) {
  SideFile file;
  file.header = DecodeSideHeader(bytes, shownPath);
  // Without this check the subtraction below could wrap for a file that has a good header but no
  // full trailer.
  if (bytes.size() < kSideHeaderLength + kSideTrailerLength) {
    Reader(bytes, shownPath).Damaged("it is shorter than a header and a trailer");
  }
  // The body starts at byte 0 of the file, so positions reported from it are file positions too.
  const std::string_view body = bytes.substr(0, bytes.size() - kSideTrailerLength);
  const uint64_t trailer =
      Load(reinterpret_cast<const unsigned char*>(bytes.data() + body.size()), 8);
  if (DatabaseFingerprint(body) != trailer) {
    Reader(bytes, shownPath).Damaged("its bytes do not match its trailer");
  }

  Reader in(body, shownPath);
  // Skips the 32 bytes DecodeSideHeader has already checked, to arrive at the list count.
  in.Text(kSideListCountOffset, "the header");
  const uint64_t lists = in.Number(2, "the header");
  // The count comes from two bytes, so this reserves room for at most 65535 lists.
  file.lists.reserve(lists);
  for (uint64_t i = 0; i < lists; ++i) {
    SideList list;
    const uint64_t kind = in.Number(1, "the list table");
    if (kind < 1 || kind > 4) in.Damaged("a list of unknown kind " + std::to_string(kind));
    list.kind = static_cast<ListKind>(kind);
    list.path = in.Text(in.Number(2, "the list table"), "the list table");
    file.lists.push_back(std::move(list));
  }
  // No more records than the bytes could hold (at least 4 bytes each), whatever the header says.
  file.records.reserve(std::min<std::size_t>(file.header.recordCount, body.size() / 4));
  std::size_t at = in.pos();
  // Reused for each record so its vectors can keep their capacity; ParseSideRecord clears them at
  // the start.
  SideRecordView view;
  std::string fault;
  for (uint32_t r = 0; r < file.header.recordCount; ++r) {
    const std::size_t length = ParseSideRecord(body.substr(at), file.lists.size(), view, &fault);
    // A valid record takes at least 4 bytes, so 0 can only mean failure. The position reported is
    // the start of the record, not of the faulty field.
    if (length == 0) {
      throw Error(kErrBadFileLength, shownPath + ": damaged side file: " + fault + " (at byte " +
                                         std::to_string(at) + "); build the database again.");
    }
    // Copies the texts into owned strings, so the result does not depend on bytes after the
    // return.
    SideRecord record;
    for (const ServiceView& s : view.services)
      record.services.push_back({s.protocol, s.port, std::string(s.host)});
    record.phoneText = view.phoneText;
    for (const SourceView& s : view.sources)
      record.sources.push_back({s.list, s.line, std::string(s.entry)});
    file.records.push_back(std::move(record));
    at += length;
  }
  // Records that parse but leave bytes over mean the count and the contents disagree, so the file
  // is refused.
  if (at != body.size()) {
    throw Error(kErrBadFileLength, shownPath +
                                       ": damaged side file: " + std::to_string(body.size() - at) +
                                       " bytes after the last record (at byte " +
                                       std::to_string(at) + "); build the database again.");
  }
  return file;
}

// The texts in out point into bytes, which must outlive them. On failure out may hold part of a
// record, and phoneText may still be the previous one, so use out only when the result is not 0.
// fault may be null.
std::size_t ParseSideRecord(std::string_view bytes, std::size_t listCount, SideRecordView& out,
                            std::string* fault) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0;
  auto fail = [&](std::string why) -> std::size_t {
    if (fault != nullptr) *fault = std::move(why);
    return 0;
  };
  // at never passes the end, so the subtraction cannot wrap. number and text do no checking
  // themselves: each needs a have that covers it first.
  auto have = [&](std::size_t n) { return n <= bytes.size() - at; };
  auto number = [&](int n) {
    const uint64_t value = Load(data + at, n);
    at += static_cast<std::size_t>(n);
    return value;
  };
  auto text = [&](std::size_t n) {
    const std::string_view t = bytes.substr(at, n);
    at += n;
    return t;
  };
  out.services.clear();
  out.sources.clear();
  if (!have(1)) return fail("it ends inside a record");
  const uint64_t services = number(1);
  for (uint64_t i = 0; i < services; ++i) {
    // Covers the fixed part in one check: protocol 1, port 2, host length 1.
    if (!have(4)) return fail("it ends inside a service");
    const uint64_t protocol = number(1);
    if (protocol < 1 || protocol > 3) {
      return fail("a service of unknown protocol " + std::to_string(protocol));
    }
    const auto port = static_cast<uint16_t>(number(2));
    if (port == 0) return fail("a service on port 0");
    const uint64_t hostLength = number(1);
    if (hostLength == 0) return fail("a service without a host");
    if (!have(hostLength)) return fail("it ends inside a service");
    out.services.push_back({static_cast<ServiceProtocol>(protocol), port, text(hostLength)});
  }
  if (!have(2)) return fail("it ends inside a record");
  const uint64_t phoneLength = number(2);
  if (!have(phoneLength)) return fail("it ends inside a phone text");
  out.phoneText = text(phoneLength);
  if (!have(1)) return fail("it ends inside a record");
  const uint64_t sources = number(1);
  for (uint64_t i = 0; i < sources; ++i) {
    if (!have(8)) return fail("it ends inside a source");
    const auto list = static_cast<uint16_t>(number(2));
    // list counts from 0, so with 3 lists the valid values are 0 to 2.
    if (list >= listCount) {
      return fail("a source in list " + std::to_string(list) + " of " + std::to_string(listCount));
    }
    const auto line = static_cast<uint32_t>(number(4));
    const uint64_t entryLength = number(2);
    if (!have(entryLength)) return fail("it ends inside a source");
    out.sources.push_back({list, line, text(entryLength)});
  }
  return at;
}

// Splitting the input differently gives the same result: whole 32-byte blocks go through the
// lanes, and the rest waits in pending_. After 40 bytes, 8 are pending; a further 30 first
// complete that block with 24 and leave 6.
void Fingerprint::Update(std::string_view bytes) {
  if (bytes.empty()) return;  // an empty view may have no address
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  total_ += size;
  if (pendingSize_ > 0) {
    const std::size_t take = std::min(size, sizeof pending_ - pendingSize_);
    std::memcpy(pending_ + pendingSize_, p, take);
    pendingSize_ += take;
    p += take;
    size -= take;
    // Still short of a block, so the bytes stay pending and the lanes are untouched.
    if (pendingSize_ < sizeof pending_) return;
    for (int lane = 0; lane < 4; ++lane)
      lanes_[lane] = Round(lanes_[lane], Read64(pending_ + 8 * lane));
    pendingSize_ = 0;
  }
  // The lanes in locals: in the members, each round would wait for the one before to be stored
  // and loaded again (the bytes may be any memory, the members too).
  uint64_t v0 = lanes_[0], v1 = lanes_[1], v2 = lanes_[2], v3 = lanes_[3];
  for (; size >= 32; p += 32, size -= 32) {
    v0 = Round(v0, Read64(p));
    v1 = Round(v1, Read64(p + 8));
    v2 = Round(v2, Read64(p + 16));
    v3 = Round(v3, Read64(p + 24));
  }
  lanes_[0] = v0;
  lanes_[1] = v1;
  lanes_[2] = v2;
  lanes_[3] = v3;
  // Fewer than 32 bytes are left here, so they always fit, and pendingSize_ stays below a full
  // block between calls.
  std::memcpy(pending_, p, size);
  pendingSize_ = size;
}

// Changes no member, so it can be called midway and followed by more Update calls.
uint64_t Fingerprint::Finish() const {
  uint64_t h;
  // Below 32 bytes no block has reached the lanes, so the hash starts from a constant instead.
  if (total_ >= 32) {
    h = Rotl(lanes_[0], 1) + Rotl(lanes_[1], 7) + Rotl(lanes_[2], 12) + Rotl(lanes_[3], 18);
    for (uint64_t lane : lanes_)
      h = MergeRound(h, lane);
  } else {
    h = kP5;
  }
  // Adds the length of the whole input, not just of the pending tail.
  h += total_;
  const unsigned char* p = pending_;
  std::size_t size = pendingSize_;
  // The tail is taken in steps of 8, then 4, then 1: 15 pending bytes make one word of 8, one of 4
  // and three single bytes.
  for (; size >= 8; p += 8, size -= 8) {
    h ^= Round(0, Read64(p));
    h = Rotl(h, 27) * kP1 + kP4;
  }
  if (size >= 4) {
    h ^= Load(p, 4) * kP1;
    h = Rotl(h, 23) * kP2 + kP3;
    p += 4;
    size -= 4;
  }
  for (; size > 0; ++p, --size) {
    h ^= *p * kP5;
    h = Rotl(h, 11) * kP1;
  }
  // The final shifts and multiplications spread each input bit over the whole result; their order
  // is part of the hash.
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return h;
}

uint64_t DatabaseFingerprint(std::string_view bytes) {
  Fingerprint f;
  f.Update(bytes);
  return f.Finish();
}

}  // namespace dex
