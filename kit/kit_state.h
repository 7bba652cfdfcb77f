// The kit's private per-process state beyond DoorSession, reset together by ResetKitState.
#pragma once

namespace dex::kit_state {

void ResetGuards();      // time credit start and nesting
void ResetStatusLine();  // clock refresh started flag and last refresh
void ResetChat();        // chat line state

}  // namespace dex::kit_state
