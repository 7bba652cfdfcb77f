#include "kit/show_file.h"

#include <string_view>
#include <vector>

#include "base/colours.h"
#include "drivers/files.h"
#include "drivers/keys.h"
#include "drivers/screen.h"
#include "kit/session.h"

namespace dex {

namespace {

constexpr int64_t kBlockSize = 1024;
constexpr std::string_view kClear = "\x1b[2J";

bool IsStopKey(int key) {
  return key == kKeyCtrlK || key == kKeyCtrlX;
}

// The caller's stop keys between pieces. True when the display is to end.
bool StopKeyPressed(Console& console) {
  auto& s = console.DoorSession;
  if (console.ComPeekInput() == 0) return false;
  int key = 0;
  if (console.KeyPeek() != 0) {
    key = console.KeyRead();
    // In continuous mode any other key is dropped and the display goes on.
    if (s.continuous == 1 && !IsStopKey(key)) return false;
  }
  if (s.local == 0 && console.ComInputEmpty() == 0) {
    key = console.ComReadByte();
    if (s.continuous == 1 && !IsStopKey(key)) return false;
  }
  return IsStopKey(key);
}

}  // namespace

void ShowFile(Session& session, const std::string& name) {
  Console& console = session.console;
  ScreenModel& screen = console.screen();
  auto& s = session.DoorSession;
  std::string chosen = name;
  if (s.graphics == 1 && !FileMissing(name + "G")) chosen = name + "G";
  if (FileMissing(chosen)) return;

  session.NewLines(1);
  console.UpdateStatusClock();

  // On a multi-node board the file is opened for reading only, so the board and the other
  // nodes keep their access to it; a single-node board needs nothing else either.
  ReadOnlyFile file;
  const bool opened = file.Open(chosen);
  const int64_t length = opened ? file.Length() : 0;
  const int64_t blocks = length > 0 ? (length + kBlockSize - 1) / kBlockSize : 0;

  session.PrintColour(kBrightYellow);
  s.abortOutput = 0;
  s.pagingEnabled = 1;
  s.continuous = 0;
  s.lineCount = 0;
  screen.CursorShape(0);

  bool firstPiece = true;
  std::vector<char> block(kBlockSize);
  for (int64_t n = 1; n <= blocks && s.abortOutput == 0; ++n) {
    const int64_t offset = (n - 1) * kBlockSize;
    const int64_t want = n == blocks ? length - offset : kBlockSize;
    long got = file.ReadAt(offset, block.data(), static_cast<std::size_t>(want));
    if (got <= 0) break;  // the file was shortened meanwhile: what is left is shown
    const std::string_view data(block.data(), static_cast<std::size_t>(got));

    bool restart = false;
    for (std::size_t pos = 0; pos < data.size() && s.abortOutput == 0;) {
      std::size_t lf = data.find('\n', pos);
      std::size_t end = lf == std::string_view::npos ? data.size() : lf + 1;
      std::string piece(data.substr(pos, end - pos));
      pos = end;

      // First piece of the file: the first-byte marker and a leading screen clear.
      std::size_t clearAt = std::string::npos;
      bool markerByte = false;
      if (firstPiece) {
        firstPiece = false;
        clearAt = piece.find(kClear);
        if (piece[0] == '{') {
          s.pagingEnabled = 0;
          markerByte = true;
        } else if (piece[0] == '@') {
          s.promptKind = 2;
          markerByte = true;
        } else {
          s.promptKind = 1;
        }
        if (markerByte) piece[0] = '\0';
      }

      if (s.local == 0) console.SendToCaller(piece);

      // The local copy: the screen clear becomes a clear of the window only, so the sysop's
      // status rows stay; the NUL bytes standing for the marker and the clear show nothing.
      std::string local = piece;
      if (clearAt != std::string::npos) {
        local.erase(clearAt, kClear.size());
        screen.ScreenClearWindow();
      }
      if (markerByte) local.erase(0, 1);
      console.WriteLocal(local);

      if (piece.back() == '\n') session.MoreCheck();

      if (s.redisplay == 1) {
        // The caller asked for the file again from its first byte.
        s.redisplay = 0;
        restart = true;
        break;
      }
      if (s.promptKind != 2 && StopKeyPressed(console)) {
        s.lineCount = 0;
        session.NewLines(1);
        s.abortOutput = 1;  // ends the display; cleared again below
        break;
      }
    }
    if (restart) n = 0;  // the loop's step makes it block 1
  }

  file.Close();
  s.pagingEnabled = 0;
  s.abortOutput = 0;
  console.ShowStatusLine(0);
  screen.CursorShape(1);
  s.promptKind = 0;
  s.redisplay = 0;
  s.continuous = 0;  // the door's own output never stops for pages afterwards
  session.NewLines(1);
}

}  // namespace dex
