// The attention requests installed now (NMInstall), for the notifications and the test-support count
// (platform/ui/testing). Main thread.
#pragma once

#include "platform/ui/notifications.h"

#include <vector>

namespace pl_detail {
extern std::vector<NMRecPtr> gInstalledNotifications;
}  // namespace pl_detail
