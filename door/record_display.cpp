// One listing record as five lines: a rule and four labelled fields, with the speed codes turned
// into readable speeds and the 9600-baud modem brand.
#include "door/record_display.h"

#include <string>
#include <string_view>

#include "base/colours.h"
#include "base/text.h"
#include "door/print_helpers.h"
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

// The classes are told by their index keys, as the indexes and the searches tell them. Appended
// to `text`: a non-stop browse builds every record's block in one string.
void AppendSpeedText(std::string_view codes, std::string& text) {
  auto hasClass = [&](ModemClassId id) { return Has(codes, kModemClasses[id].key); };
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
}

std::string SpeedText(std::string_view codes) {
  std::string text;
  AppendSpeedText(codes, text);
  return text;
}

}  // namespace

// The label of the address line, as wide as the others.
constexpr const char* kAddressLabel = "      Internet: ";
constexpr std::size_t kLabelWidth = 16;

std::string ServicesText(const std::vector<Service>& services) {
  std::string text;
  for (const Service& service : services) {
    if (!text.empty()) text += ", ";
    text += ProtocolName(service.protocol);
    text += ' ';
    text += service.host;
    text += ' ';
    text += std::to_string(service.port);
  }
  if (text.size() > kRuleWidth - kLabelWidth) text.resize(kRuleWidth - kLabelWidth);
  return text;
}

std::string ListingRecordBlock(const ListingRecord& record, bool colour,
                               const std::vector<Service>& services) {
  // A colour change as PrintColour makes it: nothing at all while colour is off.
  auto paint = [colour](const char* sequence) { return colour ? sequence : ""; };
  std::string block;
  // Room for the whole block at once: a non-stop browse builds one a record.
  block.reserve(512);
  auto label = [&](const char* text) {
    block += paint(kBrightMagenta);
    block += text;
    block += paint(kBrightCyan);
  };
  auto addField = [&](const char* text, std::string_view value) {
    label(text);
    block += value;
    block += "\r\n";
  };
  block += paint(kBrightWhite);
  block.append(kRuleWidth, '\xC4');
  block += "\r\n";
  addField("BBS/Sysop Name: ", TrimRight(FieldView(record.bbsSysopName)));
  addField("Hours/Features: ", TrimRight(FieldView(record.hoursFeatures)));
  label("  Baud Support: ");
  AppendSpeedText(TrimRight(FieldView(record.baudSupport)), block);
  block += "\r\n";
  addField("         Phone: ", FieldView(record.phone));
  if (!services.empty()) addField(kAddressLabel, ServicesText(services));
  return block;
}

namespace {

bool HasControlBytes(std::string_view text) {
  for (unsigned char byte : text) {
    if (byte < 32 || byte == 127) return true;
  }
  return false;
}

}  // namespace

// The five lines leave as one write, so that non-stop browsing runs as fast as the line takes
// the bytes; each line break is still counted as a page-stop point, as NewLines counts it. A
// record whose text holds a control byte (a listing may hold any: ESC, BEL, a clipboard or
// title sequence) goes piece by piece instead, its texts as glyphs, so that no byte of a board's
// text acts on the caller's terminal.
void ShowListingRecord(DoorIo& io, const ListingRecord& CurrentRecord,
                       const std::vector<Service>& services) {
  const ListingRecord& r = CurrentRecord;
  if (!HasControlBytes(FieldView(r.phone)) && !HasControlBytes(FieldView(r.bbsSysopName)) &&
      !HasControlBytes(FieldView(r.hoursFeatures))) {
    io.PrintText(ListingRecordBlock(r, io.graphics(), services), 0, 0);
  } else {
    io.PrintColour(kBrightWhite);
    io.PrintText(std::string(kRuleWidth, '\xC4') + "\r\n", 0, 0);
    auto field = [&io](const char* label, std::string_view value, bool glyphs) {
      io.PrintColour(kBrightMagenta);
      io.PrintText(label, 0, 0);
      io.PrintColour(kBrightCyan);
      if (glyphs) {
        io.PrintGlyphs(value);
      } else {
        io.PrintText(value, 0, 0);
      }
      io.PrintText("\r\n", 0, 0);
    };
    field("BBS/Sysop Name: ", TrimRight(FieldView(r.bbsSysopName)), true);
    field("Hours/Features: ", TrimRight(FieldView(r.hoursFeatures)), true);
    field("  Baud Support: ", SpeedText(TrimRight(FieldView(r.baudSupport))), false);
    field("         Phone: ", FieldView(r.phone), true);
    if (!services.empty()) field(kAddressLabel, ServicesText(services), true);
  }
  const int lines = services.empty() ? 5 : 6;
  for (int line = 0; line < lines; ++line)
    io.MoreCheck();
}

}  // namespace dex
