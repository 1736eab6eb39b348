// The procedures through which platform calls reach the user-interface layer: who answers a file chooser,
// who runs an alert, who drives the event loop inside the window system's... Each module that keeps one
// lists it here under the name of its setter, with a question that says whether it is installed and a
// way to take it out. Until it is installed, the calls give their plain, headless answer, so the
// application installs every one at start-up and its test asks this list which are still missing.
#pragma once

#include <string>
#include <vector>

struct PL_StandIn {
  const char *setterName;   // the setter that installs it, e.g. "PL_SetChooseFileProc"
  bool (*installed)();
  void (*remove)();         // back to the plain answer
};

// Lists a stand-in; made by each module at static initialisation. Always true (for a static's initialiser).
bool PL_ListStandIn(const PL_StandIn &standIn);
// Every listed stand-in, in setter-name order.
std::vector<PL_StandIn> PL_ListedStandIns();
// The setter names of the listed stand-ins not installed now, in order.
std::vector<std::string> PL_StandInsNotInstalled();
// Test hook: every listed stand-in back to its plain answer.
void PL_RemoveAllStandIns();
