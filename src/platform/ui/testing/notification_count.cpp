// Test-only view of the attention requests (see the header).
#include "platform/ui/testing/notification_count.h"

#include "platform/ui/notifications_internal.h"

ItemCount PL_CountNotificationRequests() { return ItemCount(pl_detail::gInstalledNotifications.size()); }
