// One listing record as five lines: a rule and four labelled fields, with the speed codes turned
// into readable speeds and the 9600-baud modem brand.
#include "door/record_display.h"

#include <string>
#include <string_view>

#include "base/colours.h"
#include "base/text.h"
#include "door/door_state.h"
#include "kit/console.h"
#include "kit/prompts.h"
#include "kit/session.h"
#include "listing/formats.h"
#include "listing/modem_classes.h"

namespace dex {

namespace {

bool Has(std::string_view codes, std::string_view piece) {
  return codes.find(piece) != std::string_view::npos;
}

// The brand key is the three characters after the first hyphen; without a hyphen, characters
// 2 to 4 of the codes.
std::string_view BrandKey(std::string_view codes) {
  std::size_t hyphen = codes.find('-');
  std::size_t from = hyphen == std::string_view::npos ? 1 : hyphen + 1;
  if (from >= codes.size()) return {};
  return codes.substr(from, 3);
}

const char* BrandText(std::string_view key) {
  for (const ModemClass& modemClass : kModemClasses) {
    if (modemClass.brandName != nullptr && key == modemClass.key) return modemClass.brandName;
  }
  return "Unknown Brand";
}

// The classes are told by their index keys, as the indexes and the searches tell them.
std::string SpeedText(std::string_view codes) {
  auto hasClass = [&](ModemClassId id) { return Has(codes, kModemClasses[id].key); };
  std::string text;
  if (Has(codes, "3/")) text += "300 ";
  if (Has(codes, "12")) text += "1200 ";
  if (Has(codes, "24")) text += "2400";
  text += hasClass(kClass2400Mnp) ? "MNP " : " ";
  if (hasClass(kClass9600)) {
    text += "9600 (";
    text += BrandText(BrandKey(codes));
    text += ") ";
  }
  if (hasClass(kClassV32)) text += "v.32 ";
  text += " ";
  return text;
}

// A colour change as PrintColour makes it: nothing at all while the caller's colour mode is off.
std::string Colour(const char* sequence) {
  return DoorSession.graphics == 1 ? std::string(sequence) : std::string();
}

void AddField(std::string& block, const char* label, std::string_view value) {
  block += Colour(kBrightMagenta);
  block += label;
  block += Colour(kBrightCyan);
  block += value;
  block += "\r\n";
}

}  // namespace

// The five lines leave as one write, so that non-stop browsing runs as fast as the line takes
// the bytes; each line break is still counted as a page-stop point, as NewLines counts it.
void ShowListingRecord() {
  const ListingRecord& record = Door.CurrentRecord;
  std::string block = Colour(kBrightWhite) + std::string(kRuleWidth, '\xC4') + "\r\n";
  AddField(block, "BBS/Sysop Name: ", TrimRight(FieldView(record.bbsSysopName)));
  AddField(block, "Hours/Features: ", TrimRight(FieldView(record.hoursFeatures)));
  AddField(block, "  Baud Support: ", SpeedText(TrimRight(FieldView(record.baudSupport))));
  AddField(block, "         Phone: ", FieldView(record.phone));
  PrintText(block, 0, 0);
  for (int line = 0; line < 5; ++line)
    MoreCheck();
}

}  // namespace dex
