// The door's console: output (kit/output.h) and key input (kit/input.h) in one include, for the
// door's menus and the kit's upper files.
#pragma once

#include "kit/input.h"
#include "kit/output.h"
