// The listing door's state: one instance for the whole process.
#include "door/door_state.h"

namespace dex {

DoorState Door;

}  // namespace dex
