// The engine host of the application: the shell's and the project dialog's routines that the engine calls,
// installed once at start-up. Main thread.
#pragma once

#include <cstddef>
#include <vector>

// Installs the application's engine host (BZ_SetEngineHost): every slot is the application's own but
// those of BZ_AppEngineHostPlainSlots.
void BZ_InstallAppEngineHost();

// A slot of the engine host the application leaves at the plain host's answer on purpose.
struct BZ_PlainHostSlot {
  size_t offset;  // offsetof(BZ_EngineHost, slot)
  const char *name;
  const char *reason;
};
const std::vector<BZ_PlainHostSlot> &BZ_AppEngineHostPlainSlots();
