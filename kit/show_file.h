// Text and ANSI screen files with page stops, graphics variants and first-byte markers.
#pragma once

#include <string>

namespace dex {

class Session;

void ShowFile(Session& session, const std::string& name);

}  // namespace dex
