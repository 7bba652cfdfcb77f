// The kit's waits for the caller: the More page stop, press any key, and line input.
#pragma once

#include <string>

namespace dex {

void MoreCheck();
void PressAnyKey();
// field's length on entry is the maximum; on return it holds what was typed, trimmed right.
void LineInput(std::string& field);

}  // namespace dex
