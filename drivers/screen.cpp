#include "drivers/screen.h"

#include <algorithm>
#include <cstring>

#include "base/colours.h"
#include "base/text.h"

namespace dex {

namespace {

// Parser states of the local ANSI driver.
enum EscState : int {
  kPlain = 0,
  kEscape = 1,   // ESC seen
  kParams = 2,   // ESC [ seen, collecting parameter bytes
  kSwallow = 3,  // parameters too long or not ours: skip to the final byte
};

constexpr int kMaxParamValue = 9999;

int ClampInt(int value, int low, int high) {
  return std::max(low, std::min(value, high));
}

}  // namespace

ScreenModel::ScreenModel() {
  Reset();
}

void ScreenModel::Reset() {
  for (auto& row : cells_)
    row.fill(Cell{});
  for (int r = 0; r < kScreenRows; ++r)
    rowMap_[r] = static_cast<uint8_t>(r);
  row_ = col_ = 0;
  cursorVisible_ = true;
  attr_ = kBlankAttribute;
  escState_ = kPlain;
  escParamCount_ = 0;
  savedRow_ = savedCol_ = 0;
  ++version_;
}

void ScreenModel::SetCursor(int row, int col) {
  row_ = ClampInt(row, 0, kScreenRows - 1);
  col_ = ClampInt(col, 0, kScreenCols - 1);
  ++version_;
}

void ScreenModel::ClearRect(int r0, int c0, int r1, int c1, uint8_t attr) {
  r0 = ClampInt(r0, 0, kScreenRows - 1);
  r1 = ClampInt(r1, 0, kScreenRows - 1);
  c0 = ClampInt(c0, 0, kScreenCols - 1);
  c1 = ClampInt(c1, 0, kScreenCols - 1);
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c)
      RowAt(r)[c] = Cell{' ', attr};
  }
  ++version_;
}

void ScreenModel::ScrollUp(int r0, int r1, uint8_t attr) {
  r0 = ClampInt(r0, 0, kScreenRows - 1);
  r1 = ClampInt(r1, 0, kScreenRows - 1);
  if (r0 > r1) return;
  // The map turns by one row; the row that was at the top comes in blank at the bottom.
  const uint8_t top = rowMap_[static_cast<std::size_t>(r0)];
  std::memmove(&rowMap_[static_cast<std::size_t>(r0)], &rowMap_[static_cast<std::size_t>(r0) + 1],
               static_cast<std::size_t>(r1 - r0));
  rowMap_[static_cast<std::size_t>(r1)] = top;
  RowAt(r1).fill(Cell{' ', attr});
  ++version_;
}

// Line feed: one row down; below the last row the whole screen moves up, as the console does
// (ConsoleWrite never lets it get that far).
void ScreenModel::LineFeed() {
  if (row_ >= kScreenRows - 1) {
    ScrollUp(0, kScreenRows - 1, kBlankAttribute);
    row_ = kScreenRows - 1;
  } else {
    ++row_;
  }
}

void ScreenModel::WriteConsoleByte(unsigned char byte) {
  ++version_;
  switch (escState_) {
    case kEscape:
      if (byte == '[') {
        escState_ = kParams;
        escParamCount_ = 0;
        return;
      }
      // A lone ESC: dropped, and this byte is an ordinary one.
      escState_ = kPlain;
      break;
    case kParams:
    case kSwallow:
      if (byte >= 0x40 && byte <= 0x7E) {
        bool apply = escState_ == kParams;
        escState_ = kPlain;
        if (apply) ApplySequence(static_cast<char>(byte));
        escParamCount_ = 0;
        return;
      }
      if (byte >= 0x20 && byte <= 0x3F) {
        bool ours = (byte >= '0' && byte <= '9') || byte == ';';
        if (escState_ == kParams && ours && escParamCount_ < kMaxParams) {
          escParams_[escParamCount_++] = static_cast<char>(byte);
        } else {
          escState_ = kSwallow;
        }
        return;
      }
      // A control code or high byte ends a broken sequence and is handled as itself.
      escState_ = kPlain;
      escParamCount_ = 0;
      break;
    default:
      break;
  }

  switch (byte) {
    case 0x1B:
      escState_ = kEscape;
      return;
    case '\r':
      col_ = 0;
      return;
    case '\n':
      LineFeed();
      return;
    case '\b':
      if (col_ > 0) --col_;
      return;
    case '\a':
      return;  // the bell is for the caller's terminal only
    case '\t':
      col_ = (col_ / 8 + 1) * 8;
      if (col_ >= kScreenCols) {
        col_ = 0;
        LineFeed();
      }
      return;
    default:
      RowAt(row_)[col_] = Cell{byte, attr_};
      if (++col_ >= kScreenCols) {
        col_ = 0;
        LineFeed();
      }
      return;
  }
}

namespace {

// The bytes WriteConsoleByte writes as glyphs, when no sequence is open.
constexpr std::array<bool, 256> kGlyph = [] {
  std::array<bool, 256> glyph{};
  glyph.fill(true);
  for (int control : {0x1B, int{'\r'}, int{'\n'}, int{'\b'}, int{'\a'}, int{'\t'}})
    glyph[static_cast<std::size_t>(control)] = false;
  return glyph;
}();

}  // namespace

std::size_t ScreenModel::WriteGlyphs(std::string_view text) {
  if (escState_ != kPlain) return 0;
  const std::size_t room = static_cast<std::size_t>(kScreenCols - col_);
  const std::size_t most = std::min(text.size(), room);
  std::size_t n = 0;
  // Eight bytes at a time while none of them is below 20h, where every control code of the
  // console lies; the word that holds one is looked at byte by byte.
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  while (n + 8 <= most) {
    uint64_t word;
    std::memcpy(&word, text.data() + n, 8);
    // Bit 7 of each byte: set in the byte itself (a high glyph) or once its low seven bits
    // reach 20h (no carry crosses a byte: 7Fh + 60h is below 100h).
    const uint64_t atLeast20 = ((word & ~kHigh) + 0x60 * kOnes) | word;
    if ((atLeast20 & kHigh) != kHigh) break;
    n += 8;
  }
  while (n < most && kGlyph[static_cast<unsigned char>(text[n])])
    ++n;
  if (n == 0) return 0;
  Cell* cell = RowAt(row_).data() + col_;
  for (std::size_t i = 0; i < n; ++i)
    cell[i] = Cell{static_cast<uint8_t>(text[i]), attr_};
  ++version_;
  col_ += static_cast<int>(n);
  if (col_ >= kScreenCols) {
    col_ = 0;
    LineFeed();
  }
  return n;
}

void ScreenModel::ApplySequence(char final) {
  // Parameters: decimal numbers separated by ';', an empty one counting as absent (0).
  int params[16];
  int count = 0;
  int value = 0;
  bool any = false;
  for (std::size_t i = 0; i < escParamCount_; ++i) {
    const char c = escParams_[i];
    if (c == ';') {
      if (count < 16) params[count++] = value;
      value = 0;
      any = false;
    } else {
      value = std::min(value * 10 + (c - '0'), kMaxParamValue);
      any = true;
    }
  }
  if ((any || escParamCount_ > 0) && count < 16) params[count++] = value;
  auto param = [&](int i, int fallback) {
    return (i < count && params[i] != 0) ? params[i] : fallback;
  };

  switch (final) {
    case 'm':
      if (count == 0) {
        attr_ = kBlankAttribute;
        break;
      }
      for (int i = 0; i < count; ++i) {
        int p = params[i];
        if (p == 0) {
          attr_ = kBlankAttribute;
        } else if (p == 1) {
          attr_ |= 0x08;
        } else if (p == 5) {
          attr_ |= 0x80;
        } else if (p == 7) {
          attr_ =
              static_cast<uint8_t>((attr_ & 0x88) | ((attr_ & 0x07) << 4) | ((attr_ >> 4) & 0x07));
        } else if (p >= 30 && p <= 37) {
          attr_ = static_cast<uint8_t>((attr_ & ~0x07) | kPcColourOfAnsi[p - 30]);
        } else if (p >= 40 && p <= 47) {
          attr_ = static_cast<uint8_t>((attr_ & ~0x70) | (kPcColourOfAnsi[p - 40] << 4));
        }
      }
      break;
    case 'J':
      if (count >= 1 && params[0] == 2) {
        ClearRect(0, 0, kWindowLastRow, kScreenCols - 1, kBlankAttribute);
        row_ = col_ = 0;
      }
      break;
    case 'K':
      ClearRect(row_, col_, row_, kScreenCols - 1, kBlankAttribute);
      break;
    case 'A':
      row_ = ClampInt(row_ - param(0, 1), 0, kWindowLastRow);
      break;
    case 'B':
      row_ = ClampInt(row_ + param(0, 1), 0, kWindowLastRow);
      break;
    case 'C':
      col_ = ClampInt(col_ + param(0, 1), 0, kScreenCols - 1);
      break;
    case 'D':
      col_ = ClampInt(col_ - param(0, 1), 0, kScreenCols - 1);
      break;
    case 'H':
    case 'f':
      row_ = ClampInt(param(0, 1) - 1, 0, kWindowLastRow);
      col_ = ClampInt(param(1, 1) - 1, 0, kScreenCols - 1);
      break;
    case 's':
      savedRow_ = row_;
      savedCol_ = col_;
      break;
    case 'u':
      row_ = savedRow_;
      col_ = savedCol_;
      break;
    default:
      break;  // not one the local driver knows: swallowed
  }
}

void ScreenModel::PutCharKeepAttribute(unsigned char byte) {
  RowAt(row_)[col_].ch = byte;
  if (col_ < kScreenCols - 1) ++col_;
  ++version_;
}

std::string ScreenModel::RowText(int row, bool trimRight) const {
  std::string text;
  if (row < 0 || row >= kScreenRows) return text;
  for (const Cell& cell : RowAt(row))
    text.push_back(static_cast<char>(cell.ch));
  if (trimRight) text.resize(TrimRight(text).size());
  return text;
}

void ScreenModel::ScreenClearWindow() {
  ClearRect(0, 0, kWindowLastRow, kScreenCols - 1, kBlankAttribute);
  SetCursor(0, 0);
}

void ScreenModel::ScreenClearAll() {
  ClearRect(0, 0, kScreenRows - 1, kScreenCols - 1, kBlankAttribute);
  SetCursor(0, 0);
}

void ScreenModel::ScreenClearRows(int r0, int r1, uint8_t attr) {
  ClearRect(r0, 0, r1, kScreenCols - 1, attr);
}

int ScreenModel::CursorGet() const {
  return row_ * 256 + col_;
}

void ScreenModel::CursorSet(int position) {
  SetCursor((position >> 8) & 0xFF, position & 0xFF);
}

void ScreenModel::CursorShape(int show) {
  SetCursorVisible(show != 0);
}

void ScreenModel::ScreenPutText(std::string_view text) {
  for (unsigned char byte : text) {
    bool lastColumn = col_ == kScreenCols - 1;
    PutCharKeepAttribute(byte);
    if (lastColumn) break;  // nothing is written past the right edge
  }
}

// The cursor never rests in the status rows: from there the window scrolls and output goes on
// at the start of its last row.
void ScreenModel::KeepCursorInWindow() {
  if (row_ > kWindowLastRow) {
    ScrollUp(0, kWindowLastRow, kBlankAttribute);
    SetCursor(kWindowLastRow, 0);
  }
}

void ScreenModel::WindowWriteGlyphs(std::string_view text) {
  for (unsigned char byte : text) {
    KeepCursorInWindow();
    RowAt(row_)[col_] = Cell{byte, attr_};
    if (++col_ >= kScreenCols) {
      col_ = 0;
      LineFeed();
    }
  }
  if (!text.empty()) {
    ++version_;
    KeepCursorInWindow();
  }
}

void ScreenModel::WindowWrite(std::string_view text) {
  // A run of glyphs never leaves its row before its last byte, so the window check before each
  // byte is one check before the run.
  for (std::size_t at = 0; at < text.size();) {
    KeepCursorInWindow();
    std::size_t run = WriteGlyphs(text.substr(at));
    if (run == 0) {
      WriteConsoleByte(static_cast<unsigned char>(text[at]));
      run = 1;
    }
    at += run;
  }
  if (!text.empty()) KeepCursorInWindow();
}

}  // namespace dex
