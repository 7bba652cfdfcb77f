// A plain-text PCBoard listing for the builder's tests: entries of two lines each closed by a
// rule of 79 hyphens.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace dex::testing {

inline const std::string kListingRule = std::string(79, '-') + "\r\n";

// s with blanks added up to n characters.
inline std::string Pad(std::string s, std::size_t n) {
  s.resize(std::max(n, s.size()), ' ');
  return s;
}

// Line 1: the phone in 14 columns, 3 blanks, the name; line 2: the baud column of 17, the hours;
// then `extra` lines and the rule.
inline std::string ListingEntry(const std::string& phone, const std::string& name,
                                const std::string& baud, const std::string& hours,
                                const std::string& extra = "") {
  return Pad(phone, 14) + "   " + name + "\r\n" + Pad(baud, 17) + hours + "\r\n" + extra +
         kListingRule;
}

}  // namespace dex::testing
