/*
 * Runs test lambdas as tasks by handing a heap copy of the function to one fixed entry routine
 * that owns and frees it, and polls conditions against a steady-clock deadline.
 */
#include "support/task_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace bz_test {
namespace {

OSStatus FunctionTaskEntry(void *parameter) {
  // Takes ownership of the holder StartTask made, so it is deleted when the function returns.
  std::unique_ptr<std::function<OSStatus()>> fn(static_cast<std::function<OSStatus()> *>(parameter));
  return (*fn)();
}

}  // namespace

MPTaskID StartTask(std::function<OSStatus()> fn, MPQueueID termQueue, void *term1, void *term2) {
  auto *holder = new std::function<OSStatus()>(std::move(fn));
  MPTaskID task = nullptr;
  OSStatus err = MPCreateTask(FunctionTaskEntry, holder, 0x80000, termQueue, term1, term2, 0, &task);
  if (err != noErr) {
    // No task was made, so nothing else will free the holder.
    delete holder;
    ADD_FAILURE() << "MPCreateTask failed: " << err;
    return nullptr;
  }
  return task;
}

bool WaitUntil(const std::function<bool()> &cond, double limitSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void AbortWithRunningTasks() {
  std::fprintf(stderr, "a task of the run does not stop: the test cannot free what it uses\n");
  std::abort();
}

}  // namespace bz_test
