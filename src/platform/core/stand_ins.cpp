#include "platform/core/stand_ins.h"

#include <algorithm>
#include <cstring>

namespace {

// Filled during static initialisation, read on the main thread afterwards.
std::vector<PL_StandIn> &List() {
  // A function-local static is built on first use, so a module that lists itself from another
  // file's static initialiser finds the vector ready whatever order the files initialise in.
  static std::vector<PL_StandIn> list;
  return list;
}

}  // namespace

bool PL_ListStandIn(const PL_StandIn &standIn) {
  List().push_back(standIn);
  return true;
}

std::vector<PL_StandIn> PL_ListedStandIns() {
  // Sorting a copy leaves the shared list in listing order.
  std::vector<PL_StandIn> list = List();
  std::sort(list.begin(), list.end(),
            [](const PL_StandIn &a, const PL_StandIn &b) { return std::strcmp(a.setterName, b.setterName) < 0; });
  return list;
}

std::vector<std::string> PL_StandInsNotInstalled() {
  std::vector<std::string> missing;
  for (const PL_StandIn &s : PL_ListedStandIns())
    if (!s.installed()) missing.emplace_back(s.setterName);
  return missing;
}

void PL_RemoveAllStandIns() {
  for (const PL_StandIn &s : List()) s.remove();
}
