// Registers every stage's entries once before the first test, as the program does at start-up: building a
// stage table never registers them itself.
#include "engine/engine_wiring.h"

#include <gtest/gtest.h>

namespace {

class StageEntriesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { BZ_InstallStageEntryPoints(); }
};

const ::testing::Environment *const kStageEntries =
    ::testing::AddGlobalTestEnvironment(new StageEntriesEnvironment);

}  // namespace
