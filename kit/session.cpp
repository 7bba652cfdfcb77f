#include "kit/session.h"

#include "kit/kit_state.h"

namespace dex {

DoorSessionRecord DoorSession;

void ResetKitState() {
  DoorSession = DoorSessionRecord{};
  kit_state::ResetGuards();
  kit_state::ResetStatusLine();
  kit_state::ResetChat();
}

}  // namespace dex
