/*
 * Defines the two process-wide state objects the kit's code shares.
 */
#include "kit/session.h"

namespace dex {

DoorSessionRecord DoorSession;
KitStateRecord KitState;

}  // namespace dex
