// The local screen's ANSI interpreter on any bytes. First a screen of its own takes every byte
// through WriteConsoleByte, the cursor checked after each. Then the same bytes are read as a
// script of what the kit does to the local screen: a chunk written through the output sink,
// the status line written in rows 23-24 (CursorSet and ScreenPutText), the window cleared, the
// cursor put anywhere. After every write the cursor is inside the window and rows 23-24 are as
// they were before it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/com.h"
#include "drivers/output_sink.h"
#include "drivers/screen.h"
#include "tests/support/fake_platform.h"
#include "tests/support/fuzz_door.h"

namespace {

using dex::kScreenCols;
using dex::kScreenRows;
using dex::kWindowLastRow;
using dex::ScreenModel;
using dex::fuzzing::Check;

void CheckCursor(const ScreenModel& screen, int lastRow) {
  Check(screen.cursorRow() >= 0 && screen.cursorRow() <= lastRow, "cursor row outside the screen");
  Check(screen.cursorCol() >= 0 && screen.cursorCol() < kScreenCols,
        "cursor column outside the screen");
}

using StatusRows = std::array<std::array<dex::Cell, kScreenCols>, 2>;

StatusRows TakeStatusRows(const ScreenModel& screen) {
  StatusRows rows;
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < kScreenCols; ++c)
      rows[r][c] = screen.At(kWindowLastRow + 1 + r, c);
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  ScreenModel own;
  for (unsigned char byte : bytes) {
    own.WriteConsoleByte(byte);
    CheckCursor(own, kScreenRows - 1);
  }

  dex::testing::FakePlatform platform;
  ScreenModel screen;
  dex::SerialPort line(platform);  // never opened: nothing goes to a line
  dex::OutputSink sink(screen, line, platform);
  std::size_t at = 0;
  auto next = [&]() -> unsigned char { return at < bytes.size() ? bytes[at++] : 0; };
  while (at < bytes.size()) {
    unsigned char op = next();
    std::size_t length = op >> 2;
    auto take = [&]() {
      std::string_view chunk = bytes.substr(at, std::min(length, bytes.size() - at));
      at += chunk.size();
      return chunk;
    };
    switch (op & 3) {
      case 0: {
        std::string_view chunk = take();
        StatusRows before = TakeStatusRows(screen);
        sink.SinkWrite(chunk, false);  // nothing goes to the line
        // An empty write leaves the cursor where it was (the status line may have it).
        CheckCursor(screen, chunk.empty() ? kScreenRows - 1 : kWindowLastRow);
        Check(TakeStatusRows(screen) == before, "a write changed the status rows");
        break;
      }
      case 1: {
        int position = screen.CursorGet();
        int col = next() % 96;  // past the right edge too
        std::string_view text = take();
        screen.CursorSet((kWindowLastRow + 1 + static_cast<int>(length & 1)) * 256 + col);
        screen.ScreenPutText(text);
        CheckCursor(screen, kScreenRows - 1);
        screen.CursorSet(position);
        break;
      }
      case 2:
        if (op & 4) {
          screen.ScreenClearWindow();
        } else {
          screen.ScreenClearRows(kWindowLastRow + 1, kScreenRows - 1, next());
        }
        break;
      default: {
        int row = next(), col = next();
        screen.CursorSet(row * 256 + col);
        CheckCursor(screen, kScreenRows - 1);
        break;
      }
    }
  }
  return 0;
}
