// A test run in a child process and killed.
#include "support/killed_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace bz_test {

void RunChildKilled(const char *filter, const std::string &env, const std::function<bool()> &begun, double delay,
                    double limitSeconds) {
  std::vector<char *> envp;
  // The child gets the parent's environment with env appended last.
  for (char **e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(const_cast<char *>(env.c_str()));
  envp.push_back(nullptr);
  const std::string filterArg = std::string("--gtest_filter=") + filter;
  // Runs this same executable again, limited by the filter to the one test.
  char exe[] = "/proc/self/exe";
  char *argv[] = {exe, const_cast<char *>(filterArg.c_str()), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // The child's stdout and stderr go to /dev/null.
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe, &quiet, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(0, spawned);
  int status = 0;
  bool ended = false;  // reaped already: its number may be another process's now
  // ended marks a child already reaped by WNOHANG, which then must be neither killed nor waited on
  // again.
  if (delay >= 0) {
    const auto start = std::chrono::steady_clock::now();
    while (!begun() && !(ended = waitpid(pid, &status, WNOHANG) == pid) &&
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < limitSeconds)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The delay runs even when the limit ended the polling.
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    if (!ended) kill(pid, SIGKILL);
  }
  // Reaps the killed child, or waits for a child run with a negative delay to end by itself.
  if (!ended) waitpid(pid, &status, 0);
}

bool AFolderBelowHolds(const std::string &parent, const std::string &name) {
  std::error_code ec;
  // A parent that cannot be read yields no entries, so the answer is false.
  for (const auto &run : std::filesystem::directory_iterator(parent, ec))
    if (std::filesystem::exists(run.path() / name, ec)) return true;
  return false;
}

}  // namespace bz_test
