#include "drivers/caller_input.h"

#include "drivers/caller_key_decoder.h"

namespace dex {

namespace {

// No terminal sends a longer key; past it the sequence is dropped to its final byte.
constexpr std::size_t kMaxSequence = 32;

}  // namespace

void CallerInput::Receive(std::string_view bytes, int64_t nowMillis, std::vector<int>& keys) {
  std::size_t counted = keys.size();  // keys up to here are in lineKeys_
  // A client in line mode sends each line whole, in one read.
  bool lineFromEarlierRead = lineKeys_ > 0 || !sequence_.empty() || !utf8_.empty();
  for (unsigned char byte : bytes) {
    // A NUL is padding wherever it comes (after a CR it ends the Enter of CR NUL): no key, and
    // no byte that keeps a key arriving, so a flood of them costs nothing further up.
    if (byte == 0) {
      lastWasCr_ = false;
      continue;
    }
    lastByteAt_ = nowMillis;
    // Clients send CR LF or CR NUL for Enter; the CR is the key.
    if (lastWasCr_ && byte == '\n') {
      lastWasCr_ = false;
      continue;
    }
    lastWasCr_ = byte == '\r';
    if (byte == '\n') {
      // A lone LF ends a line of a client in line mode (netcat, plink -raw): it is Enter, but
      // after a line of one key typed at a menu the key was all the caller meant.
      lineKeys_ += keys.size() - counted;
      counted = keys.size();
      const bool keyArriving = !sequence_.empty() || !utf8_.empty();
      const bool oneKeyLine = !lineFromEarlierRead && lineKeys_ + (keyArriving ? 1 : 0) == 1;
      lineKeys_ = 0;
      lineFromEarlierRead = false;
      if (oneKeyLine) {
        // The line ends here: a key still arriving (a lone Esc) is taken as it stands.
        if (Pending()) TakeAsItStands(keys);
        counted = keys.size();
        continue;
      }
      byte = '\r';
    }
    Feed(byte, keys);
    if (byte == '\r') {  // a new line begins after its Enter
      lineKeys_ = 0;
      counted = keys.size();
      lineFromEarlierRead = false;
    }
  }
  lineKeys_ += keys.size() - counted;
}

void CallerInput::Feed(unsigned char byte, std::vector<int>& keys) {
  if (charset_ == CallerCharset::kCp437) {
    Take(byte, keys);
    return;
  }
  utf8_.push_back(static_cast<char>(byte));
  while (!utf8_.empty()) {
    Utf8Decode d = DecodeUtf8Char(utf8_);
    if (d.kind == Utf8Decode::kPartial) break;
    utf8_.erase(0, d.consumed);
    if (takeUtf8_) {
      takeUtf8_ = false;  // the character that stopped the output
      continue;
    }
    if (d.kind == Utf8Decode::kChar) Take(d.byte, keys);
  }
}

void CallerInput::Take(unsigned char byte, std::vector<int>& keys) {
  if (skipping_) {
    if (byte >= 0x20 && byte <= 0x3f) return;
    skipping_ = false;
    if (byte >= 0x40 && byte <= 0x7e) return;  // the final byte of the dropped sequence
  }
  sequence_.push_back(static_cast<char>(byte));
  DecodeKeys(false, keys);
}

void CallerInput::DecodeKeys(bool windowOver, std::vector<int>& keys) {
  while (!sequence_.empty()) {
    CallerKeyDecode d = DecodeCallerKey(sequence_, windowOver);
    if (d.kind == CallerKeyDecode::kPartial) {
      if (sequence_.size() >= kMaxSequence) {
        sequence_.clear();
        skipping_ = true;
        takeSequence_ = false;
      }
      return;
    }
    sequence_.erase(0, d.consumed);
    if (takeSequence_) {
      takeSequence_ = false;
      continue;
    }
    if (d.kind != CallerKeyDecode::kDropped) keys.push_back(d.key);
  }
}

void CallerInput::Expire(int64_t nowMillis, std::vector<int>& keys) {
  if (!Pending() || nowMillis - lastByteAt_ < kCallerKeyWindowMillis) return;
  const std::size_t before = keys.size();
  TakeAsItStands(keys);
  lineKeys_ += keys.size() - before;
}

void CallerInput::TakeAsItStands(std::vector<int>& keys) {
  skipping_ = false;
  DecodeKeys(true, keys);
  // A character cut short: nothing of it becomes a key.
  utf8_.clear();
  takeUtf8_ = false;
}

int64_t CallerInput::MillisUntilExpiry(int64_t nowMillis) const {
  if (!Pending()) return -1;
  int64_t left = lastByteAt_ + kCallerKeyWindowMillis - nowMillis;
  return left > 0 ? left : 0;
}

bool CallerInput::Pending() const {
  return !sequence_.empty() || !utf8_.empty() || skipping_;
}

bool CallerInput::KeyArriving() const {
  if (!sequence_.empty()) return !takeSequence_;
  return !utf8_.empty() && !takeUtf8_;
}

int CallerInput::TakeArrivingKey() {
  if (!KeyArriving()) return 0;
  // The bytes came in order: an unfinished sequence began before an unfinished character.
  if (!sequence_.empty()) {
    takeSequence_ = true;
    return static_cast<unsigned char>(sequence_[0]);
  }
  takeUtf8_ = true;
  return static_cast<unsigned char>(utf8_[0]);
}

void CallerInput::Reset() {
  *this = CallerInput{};
}

}  // namespace dex
