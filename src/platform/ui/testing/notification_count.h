// Test-only view of the attention requests: how many are installed now. Kept out of the program (this library
// is linked by tests only). Main thread.
#pragma once

#include "platform/core/mac_types.h"

ItemCount PL_CountNotificationRequests();
