// A test of this program run in a child process and killed (SIGKILL) at a chosen moment, as a crash or the
// kill of a session ends a run: what it leaves on the disk is then checked by the parent test.
#pragma once

#include <functional>
#include <string>

namespace bz_test {

// Runs the test `filter` (a --gtest_filter) of this program in a child process whose environment has
// `env` ("NAME=value") added and whose output goes nowhere, and kills it `delay` seconds after `begun`
// first held (polled every millisecond, for at most `limitSeconds`); a negative delay lets it run to its end.
// Returns once the child has ended.
void RunChildKilled(const char *filter, const std::string &env, const std::function<bool()> &begun, double delay,
                    double limitSeconds = 60);

// Whether a folder right below `parent` (a child's run) holds a file of that name.
bool AFolderBelowHolds(const std::string &parent, const std::string &name);

}  // namespace bz_test
