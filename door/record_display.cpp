// One listing record as five lines: a rule and four labelled fields, with the speed codes turned
// into readable speeds and the 9600-baud modem brand.
#include <string>
#include <string_view>

#include "door/dialdex.h"
#include "kit/console.h"
#include "listing/formats.h"

namespace dex {

namespace {

constexpr const char* kBrightWhite = "\x1b[0;1;37m";
constexpr const char* kBrightMagenta = "\x1b[0;1;35m";
constexpr const char* kBrightCyan = "\x1b[0;1;36m";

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
  if (key == "USR") return "U.S. Robotics";
  if (key == "HAY") return "Hayes V-Series";
  if (key == "MIC") return "Microcom AX9624c";
  if (key == "EVI") return "EVI/Fastcomm 2496";
  if (key == "TEL") return "Telebit/Trailblazer/VenTel";
  return "Unknown Brand";
}

std::string SpeedText(std::string_view codes) {
  std::string text;
  if (Has(codes, "3/")) text += "300 ";
  if (Has(codes, "12")) text += "1200 ";
  if (Has(codes, "24")) text += "2400";
  text += Has(codes, "MNP") ? "MNP " : " ";
  if (Has(codes, "96")) {
    text += "9600 (";
    text += BrandText(BrandKey(codes));
    text += ") ";
  }
  if (Has(codes, "32")) text += "v.32 ";
  text += " ";
  return text;
}

void PrintField(const char* label, std::string_view value) {
  PrintColour(kBrightMagenta);
  PrintText(label, 0, 0);
  PrintColour(kBrightCyan);
  PrintText(value, 0, 1);
}

}  // namespace

void ShowListingRecord() {
  const ListingRecord& record = CurrentRecord;
  PrintColour(kBrightWhite);
  PrintText(std::string(79, '\xC4'), 0, 1);
  PrintField("BBS/Sysop Name: ", TrimRight(FieldView(record.bbsSysopName)));
  PrintField("Hours/Features: ", TrimRight(FieldView(record.hoursFeatures)));
  PrintField("  Baud Support: ", SpeedText(TrimRight(FieldView(record.baudSupport))));
  PrintField("         Phone: ", FieldView(record.phone));
}

}  // namespace dex
