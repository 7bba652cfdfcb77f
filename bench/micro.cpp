// dexmicro LISTING [--check] [--benchmark_...]: the door's and the builder's inner loops on
// Google Benchmark, each beside a floor that does the least the same bytes need (a copy, a plain
// search, the standard library's stable sort), measured in the same run so that the figure that
// counts is their ratio (bench/micro.sh prints the table). The boards of LISTING are the data
// (bench/micro.sh gives `dexgen 32767 1990`, as the other benchmarks do).
//
// Before anything is timed every pair is checked to give the same result both ways; --check
// stops there. A pair that disagrees ends the program with status 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>  // before libtelnet.h, which uses size_t without it
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <libtelnet.h>

#include "base/text.h"
#include "builder/indexes.h"
#include "builder/parser.h"
#include "door/record_display.h"
#include "door/search_variables.h"
#include "drivers/caller_charset.h"
#include "drivers/caller_input.h"
#include "drivers/cp437.h"
#include "drivers/keys.h"
#include "drivers/screen.h"
#include "drivers/telnet.h"
#include "listing/formats.h"

namespace {

using dex::ListingRecord;

// dexgen names about 5% of the boards "... Castle".
constexpr std::string_view kVariable = "CASTLE";
constexpr std::size_t kSearchText = dex::kPhoneWidth + dex::kNameWidth + dex::kHoursWidth;
// The browser builds each record's block just before it is written, so its bytes are in the
// cache; a run of a thousand records (about 370 kB) stays in it here too.
constexpr std::size_t kRunRecords = 1000;

// ---- the data ----

// One key as a caller's terminal sends it, and the key the door should get.
struct TypedKey {
  std::string bytes;
  int key;
  bool pause;  // the caller stops after it (a lone Esc is Esc only once its window is over)
};

struct Data {
  std::vector<ListingRecord> boards;     // listing order
  std::string run;                       // the non-stop output of the first kRunRecords boards
  std::vector<std::string_view> blocks;  // run, one write per record
  std::vector<char> foldedTexts;         // each board's search text, upper-cased, kSearchText each
  dex::SearchVariableSet variables;      // kVariable alone
  dex::ScreenModel screen;               // the local screen the output goes to
  std::vector<TypedKey> typed;
  std::vector<int> typedKeys;  // the keys of `typed`
  std::size_t typedBytes = 0;
};

Data data;

// What a caller types at the door: words and menu letters, Enter as clients send it, the
// browser's cursor keys, Backspace, a letter with an accent in UTF-8 now and then, and Esc.
void MakeTypedStream() {
  const std::vector<TypedKey> special = {
      {"\r\n", dex::kKeyEnter, false},
      {std::string("\r\0", 2), dex::kKeyEnter, false},
      {"\x1b[A", dex::kCallerUp, false},
      {"\x1b[B", dex::kCallerDown, false},
      {"\x1bOC", dex::kCallerRight, false},
      {"\x1bOD", dex::kCallerLeft, false},
      {"\x1b[5~", dex::kCallerPgUp, false},
      {"\x1b[6~", dex::kCallerPgDn, false},
      {"\x1b[3~", dex::kCallerDelete, false},
      {"\x1b[1~", dex::kCallerHome, false},
      {"\x7f", dex::kKeyDelete, false},
      {"\b", dex::kKeyBackspace, false},
      {"\xc3\xa9", 0x82, false},      // e acute
      {"\xc3\xbc", 0x81, false},      // u umlaut
      {"\xc3\xb1", 0xA4, false},      // n tilde
      {"\xe2\x96\x91", 0xB0, false},  // light shade
      {"\x1b", dex::kKeyEscape, true},
  };
  const std::string_view letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-";
  std::mt19937 random(1990);  // mt19937's output is fixed by the standard
  for (int i = 0; i < 20000; ++i) {
    const auto roll = random() % 100;
    if (roll < 75) {
      const char c = letters[random() % letters.size()];
      data.typed.push_back({std::string(1, c), static_cast<unsigned char>(c), false});
    } else {
      data.typed.push_back(special[random() % special.size()]);
    }
  }
  for (const TypedKey& key : data.typed) {
    data.typedKeys.push_back(key.key);
    data.typedBytes += key.bytes.size();
  }
}

void Load(const char* listing) {
  std::FILE* in = std::fopen(listing, "rb");
  if (in == nullptr) throw std::runtime_error(std::string("cannot open ") + listing);
  dex::ParsedListing parsed = dex::ParseListing(in, listing, nullptr);
  std::fclose(in);
  data.boards = std::move(parsed.boards);

  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < data.boards.size() && i < kRunRecords; ++i) {
    data.run += dex::ListingRecordBlock(data.boards[i], true);
    ends.push_back(data.run.size());
  }
  std::size_t from = 0;
  for (std::size_t end : ends) {
    data.blocks.push_back(std::string_view(data.run).substr(from, end - from));
    from = end;
  }

  data.foldedTexts.resize(data.boards.size() * kSearchText);
  for (std::size_t i = 0; i < data.boards.size(); ++i) {
    const ListingRecord& r = data.boards[i];
    const std::string text = dex::UpperAscii(std::string(dex::FieldView(r.phone)) +
                                             std::string(dex::FieldView(r.bbsSysopName)) +
                                             std::string(dex::FieldView(r.hoursFeatures)));
    std::memcpy(data.foldedTexts.data() + i * kSearchText, text.data(), kSearchText);
  }
  data.variables.SearchVariables[1] = std::string(kVariable);
  data.variables.SearchVariableCount = 1;

  MakeTypedStream();
}

// ---- the pairs: each `ours` and its floor, and what both must give ----

// The floor of both the screen model and the translation: each write copied as it stands, all
// to the same place.
void WritesFloor(benchmark::State& state) {
  std::vector<char> to(data.run.size());
  for (auto _ : state) {
    for (std::string_view block : data.blocks) {
      std::memcpy(to.data(), block.data(), block.size());
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.run.size()));
  state.SetLabel("memcpy of each write");
}

// 1. The local screen model taking non-stop output.
void ScreenOurs(benchmark::State& state) {
  data.screen.ScreenClearWindow();
  for (auto _ : state) {
    for (std::string_view block : data.blocks)
      data.screen.WindowWrite(block);
    benchmark::DoNotOptimize(data.screen);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.run.size()));
  state.SetLabel("screen model: non-stop output, " + std::to_string(data.blocks.size()) +
                 " records, " + std::to_string(data.run.size()) + " bytes");
}

// The last record's phone line stands above the cursor, in bright cyan after its label.
std::string CheckScreen() {
  dex::ScreenModel& screen = data.screen;
  screen.ScreenClearWindow();
  for (std::string_view block : data.blocks)
    screen.WindowWrite(block);
  const std::string phone(dex::TrimRight(
      "         Phone: " + std::string(dex::FieldView(data.boards[data.blocks.size() - 1].phone))));
  if (screen.RowText(dex::kWindowLastRow - 1) != phone) return "the last phone line is not shown";
  if (screen.At(dex::kWindowLastRow - 1, 16).attr != 0x0B) return "the phone is not bright cyan";
  if (screen.cursorRow() != dex::kWindowLastRow || screen.cursorCol() != 0)
    return "the cursor is not at the start of the window's last row";
  return {};
}

// 2. The search text of every record matched against a search variable.
long MatchesOurs() {
  long matches = 0;
  for (const ListingRecord& record : data.boards)
    matches += dex::RecordMatchesSearchVariables(record, data.variables);
  return matches;
}

// The search alone: the texts are folded beforehand.
long MatchesFloor() {
  long matches = 0;
  for (std::size_t i = 0; i < data.boards.size(); ++i) {
    matches += memmem(data.foldedTexts.data() + i * kSearchText, kSearchText, kVariable.data(),
                      kVariable.size()) != nullptr;
  }
  return matches;
}

// The fields copied and folded a byte at a time, then searched.
long MatchesNaive() {
  long matches = 0;
  char text[kSearchText];
  for (const ListingRecord& r : data.boards) {
    std::memcpy(text, r.phone.data(), dex::kPhoneWidth);
    std::memcpy(text + dex::kPhoneWidth, r.bbsSysopName.data(), dex::kNameWidth);
    std::memcpy(text + dex::kPhoneWidth + dex::kNameWidth, r.hoursFeatures.data(),
                dex::kHoursWidth);
    for (char& c : text)
      c = static_cast<char>(dex::kUpperAscii[static_cast<unsigned char>(c)]);
    matches += memmem(text, kSearchText, kVariable.data(), kVariable.size()) != nullptr;
  }
  return matches;
}

template <long (*Matches)()>
void Search(benchmark::State& state, const std::string& label) {
  for (auto _ : state)
    benchmark::DoNotOptimize(Matches());
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * data.boards.size() * kSearchText));
  state.SetLabel(label);
}

std::string CheckSearch() {
  const long ours = MatchesOurs();
  if (ours == 0) return "no record matches " + std::string(kVariable);
  if (ours != MatchesFloor() || ours != MatchesNaive()) return "the match counts differ";
  return {};
}

// 3. The caller's key decoder (a UTF-8 caller) over a typed stream, one key a read.
void DecodeOurs(std::vector<int>& keys) {
  dex::CallerInput input;
  input.SetCharset(dex::CallerCharset::kUtf8);
  int64_t now = 0;
  for (const TypedKey& typed : data.typed) {
    now += 120;
    input.Receive(typed.bytes, now, keys);
    if (typed.pause) {
      now += dex::kCallerKeyWindowMillis;
      input.Expire(now, keys);
    }
  }
}

void DecodeFloor(std::vector<int>& keys) {
  for (const TypedKey& typed : data.typed) {
    for (unsigned char byte : typed.bytes)
      keys.push_back(byte);
  }
}

template <void (*Decode)(std::vector<int>&)>
void Keys(benchmark::State& state, const std::string& label) {
  std::vector<int> keys;
  keys.reserve(data.typedBytes);
  for (auto _ : state) {
    keys.clear();
    Decode(keys);
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.typedBytes));
  state.SetLabel(label);
}

std::string CheckKeys() {
  std::vector<int> keys;
  DecodeOurs(keys);
  return keys == data.typedKeys ? std::string() : "the keys decoded are not the keys typed";
}

// 4. CP437 to UTF-8 for the caller, over the same writes.
void Utf8Ours(benchmark::State& state) {
  std::string out;
  out.reserve(3 * data.run.size());
  for (auto _ : state) {
    for (std::string_view block : data.blocks) {
      out.clear();
      dex::AppendCp437AsUtf8(block, out);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.run.size()));
  state.SetLabel("CP437 to UTF-8: the same writes");
}

// The translation as it was first written, a byte at a time into the growing string.
void Utf8ByteByByte(std::string_view cp437, std::string& out) {
  for (unsigned char byte : cp437) {
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
    } else {
      out.append(dex::Cp437ToUtf8(byte));
    }
  }
}

void Utf8Before(benchmark::State& state) {
  std::string out;
  out.reserve(3 * data.run.size());
  for (auto _ : state) {
    for (std::string_view block : data.blocks) {
      out.clear();
      Utf8ByteByByte(block, out);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.run.size()));
  state.SetLabel("a byte at a time");
}

// Decoded again, the caller's bytes are the door's, and the byte-at-a-time translation's.
std::string CheckUtf8() {
  std::string utf8;
  dex::AppendCp437AsUtf8(data.run, utf8);
  std::string back;
  for (std::string_view rest = utf8; !rest.empty();) {
    const dex::Utf8Decode d = dex::DecodeUtf8Char(rest);
    if (d.kind != dex::Utf8Decode::kChar) return "the UTF-8 does not decode";
    back.push_back(static_cast<char>(d.byte));
    rest.remove_prefix(d.consumed);
  }
  if (back != data.run) return "the UTF-8 decodes to other bytes";
  if (utf8.size() <= data.run.size()) return "no byte of the run was translated";
  std::string before;
  Utf8ByteByByte(data.run, before);
  if (before != utf8) return "the translation differs from the byte-at-a-time one";
  return {};
}

// 5. Telnet's doubling of byte 255 on the caller's output, over the same writes (records rarely
// hold one).
void TelnetOurs(benchmark::State& state) {
  dex::TelnetLayer layer;
  std::string out;
  out.reserve(2 * data.run.size());
  for (auto _ : state) {
    for (std::string_view block : data.blocks) {
      out.clear();
      layer.Send(block, out);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.run.size()));
  state.SetLabel("telnet IAC doubling: the same writes");
}

// libtelnet's own doubling, which the layer used before.
void TelnetBefore(benchmark::State& state) {
  static const telnet_telopt_t kNone[] = {{-1, 0, 0}};
  std::string out;
  out.reserve(2 * data.run.size());
  telnet_t* telnet = telnet_init(
      kNone,
      [](telnet_t*, telnet_event_t* event, void* to) {
        if (event->type == TELNET_EV_SEND)
          static_cast<std::string*>(to)->append(event->data.buffer, event->data.size);
      },
      0, &out);
  for (auto _ : state) {
    for (std::string_view block : data.blocks) {
      out.clear();
      telnet_send(telnet, block.data(), block.size());
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  telnet_free(telnet);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.run.size()));
  state.SetLabel("libtelnet's telnet_send");
}

// Every 255 doubled, nothing else changed: over the run, and over a text full of 255s.
std::string CheckTelnet() {
  dex::TelnetLayer layer;
  for (const std::string& text : {data.run, std::string("\xff"
                                                        "a\xff\xff"
                                                        "b\xff",
                                                        6)}) {
    std::string doubled;
    for (char c : text) {
      doubled.push_back(c);
      if (c == '\xff') doubled.push_back(c);
    }
    std::string out;
    layer.Send(text, out);
    if (out != doubled) return "the escaped bytes are not the bytes with every 255 doubled";
  }
  return {};
}

// 6. dexbuild's sort of the boards by phone.
struct SortKey {
  std::array<unsigned char, dex::kPhoneWidth> phone;
  uint16_t position;
};

dex::SortedDatabase SortFloor(const std::vector<ListingRecord>& boards) {
  std::vector<SortKey> keys(boards.size());
  for (std::size_t i = 0; i < boards.size(); ++i) {
    std::memcpy(keys[i].phone.data(), boards[i].phone.data(), dex::kPhoneWidth);
    keys[i].position = static_cast<uint16_t>(i);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
    return std::memcmp(a.phone.data(), b.phone.data(), dex::kPhoneWidth) < 0;
  });
  dex::SortedDatabase db;
  db.reserve(boards.size());
  for (const SortKey& key : keys)
    db.push_back(&boards[key.position]);
  return db;
}

template <dex::SortedDatabase (*Sort)(const std::vector<ListingRecord>&)>
void SortBoards(benchmark::State& state, const std::string& label) {
  for (auto _ : state)
    benchmark::DoNotOptimize(Sort(data.boards));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * data.boards.size()));
  state.SetLabel(label);
}

std::string CheckSort() {
  return dex::SortByPhone(data.boards) == SortFloor(data.boards) ? std::string()
                                                                 : "the sorted orders differ";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const bool checkOnly = argc == 3 && std::string_view(argv[2]) == "--check";
  if (argc != 2 && !checkOnly) {
    std::fprintf(stderr, "usage: dexmicro LISTING [--check] [--benchmark_...]\n");
    return 2;
  }
  try {
    Load(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dexmicro: %s\n", error.what());
    return 2;
  }
  if (data.boards.empty() || data.boards.size() > 0xFFFF) {
    std::fprintf(stderr, "dexmicro: %s: %zu boards\n", argv[1], data.boards.size());
    return 2;
  }

  struct Check {
    const char* name;
    std::string (*check)();
  };
  int failed = 0;
  for (const Check& c :
       {Check{"screen", CheckScreen}, Check{"search", CheckSearch}, Check{"keys", CheckKeys},
        Check{"utf8", CheckUtf8}, Check{"telnet", CheckTelnet}, Check{"sort", CheckSort}}) {
    const std::string fault = c.check();
    if (!fault.empty()) {
      std::fprintf(stderr, "dexmicro: %s: %s\n", c.name, fault.c_str());
      failed = 1;
    }
  }
  if (failed != 0 || checkOnly) return failed;

  const std::string boards = std::to_string(data.boards.size()) + " boards";
  benchmark::RegisterBenchmark("screen/ours", ScreenOurs);
  benchmark::RegisterBenchmark("screen/floor", WritesFloor);
  benchmark::RegisterBenchmark("search/ours", Search<MatchesOurs>,
                               "search text against " + std::string(kVariable) + ", " + boards);
  benchmark::RegisterBenchmark("search/floor", Search<MatchesFloor>, "memmem, folded before");
  benchmark::RegisterBenchmark("search/naive", Search<MatchesNaive>,
                               "fold a byte at a time, memmem");
  benchmark::RegisterBenchmark("keys/ours", Keys<DecodeOurs>,
                               "caller's keys, UTF-8: " + std::to_string(data.typed.size()) +
                                   " keys, " + std::to_string(data.typedBytes) + " bytes");
  benchmark::RegisterBenchmark("keys/floor", Keys<DecodeFloor>, "byte-copy loop");
  benchmark::RegisterBenchmark("utf8/ours", Utf8Ours);
  benchmark::RegisterBenchmark("utf8/floor", WritesFloor);
  benchmark::RegisterBenchmark("utf8/before", Utf8Before);
  benchmark::RegisterBenchmark("telnet/ours", TelnetOurs);
  benchmark::RegisterBenchmark("telnet/floor", WritesFloor);
  benchmark::RegisterBenchmark("telnet/before", TelnetBefore);
  benchmark::RegisterBenchmark("sort/ours", SortBoards<dex::SortByPhone>,
                               "dexbuild's sort by phone, " + boards);
  benchmark::RegisterBenchmark("sort/floor", SortBoards<SortFloor>, "std::stable_sort");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
