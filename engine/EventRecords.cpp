/*
 * Resets an event record by assigning a freshly initialised one.
 */
#include "engine/EventRecords.h"

void ClearIncomingActionParams(TIncomingActionParams& params) { params = TIncomingActionParams{}; }
