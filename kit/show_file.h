// Text and ANSI screen files with page stops, graphics variants and first-byte markers.
#pragma once

#include <string>

namespace dex {

void ShowFile(const std::string& name);

}  // namespace dex
