// The eight modem classes: for each one the text that marks a board of the class in its
// baudSupport, the index file that lists those boards, and how the builder, the report and the
// door's menus and record display name it. Everything else reads the classes from here.
#pragma once

#include <array>
#include <cstddef>

namespace dex {

// A class's position in kModemClasses, which is the order the builder writes the indexes in.
// Use it to index anything kept per class (an entry count, a figure of the report).
enum ModemClassId : std::size_t {
  kClass9600,
  kClassUsr,
  kClassHay,
  kClassMic,
  kClassEvi,
  kClassTel,
  kClassV32,
  kClass2400Mnp,
  kModemClassCount
};

struct ModemClass {
  ModemClassId id;
  // Case-sensitive text searched in the 17 bytes of baudSupport, padding included: by the
  // builder for the index, and by the door's filters over a run of records.
  const char* key;
  const char* fileName;  // the index file (canonical lower case; opened without regard to case)
  const char* label;     // the builder's progress line: "Creating " + label + " Index:"
  const char* menuText;  // the door's menu line for the class
  // The report's row label, right-aligned so that its colon falls in column 30; null for v.32,
  // which the report shows in a section of its own.
  const char* reportName;
  // For the five 9600-baud brands: the brand's name in the record display; null otherwise. The
  // report's "Other" row is the 9600-baud boards of none of these brands.
  const char* brandName;
};

inline constexpr std::array<ModemClass, kModemClassCount> kModemClasses{{
    {kClass9600, "96", "9600.idx", "9600 Baud", "Any 9600 Baud Modems", "9600 Baud", nullptr},
    {kClassUsr, "USR", "usr.idx", "U.S. Robotics HST", "U.S. Robotics HST 9600 Baud Modems",
     "U.S. Robotics", "U.S. Robotics"},
    {kClassHay, "HAY", "hay.idx", "Hayes V-Series 9600", "Hayes V-Series 9600 Baud Modems", "Hayes",
     "Hayes V-Series"},
    {kClassMic, "MIC", "mic.idx", "Microcom 9600", "Microcomm 9600 Baud Modems", "Microcomm",
     "Microcom AX9624c"},
    {kClassEvi, "EVI", "evi.idx", "EVI/Fastcomm 9600", "EVI/Fastcomm 9600 Baud Modems",
     "EVI/Fastcomm", "EVI/Fastcomm 2496"},
    {kClassTel, "TEL", "tel.idx", "Telebit/Trailblazer/VenTel",
     "Telebit/Trailblazer/VenTel 9600 Baud Modems", "Telebit/Trailblazer/VenTel",
     "Telebit/Trailblazer/VenTel"},
    {kClassV32, "32", "v32.idx", "v.32", "v.32 9600 Baud Modems", nullptr, nullptr},
    {kClass2400Mnp, "MNP", "2400mnp.idx", "2400 Baud MNP", "2400 Baud MNP Modems", "2400 Baud MNP",
     nullptr},
}};

// The table is in id order, so kModemClasses[id] is the class with that id.
inline constexpr bool InIdOrder() {
  for (std::size_t i = 0; i < kModemClasses.size(); ++i) {
    if (kModemClasses[i].id != i) return false;
  }
  return true;
}
static_assert(InIdOrder());

}  // namespace dex
