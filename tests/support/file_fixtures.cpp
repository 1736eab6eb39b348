/*
 * Gives tests plain helpers for files: conversion between UTF-8 names, paths and FSRef, whole-file
 * reads and writes, and file times. It can also run a check without root's rights, and it
 * redirects HOME, TMPDIR and the XDG folders. Conversion helpers report failure through EXPECT,
 * which lets them still return a value.
 */
#include "support/file_fixtures.h"

#include "platform/core/mac_errors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <fcntl.h>
#include <time.h>

namespace bz_test {

HFSUniStr255 Name(const char *utf8) {
  HFSUniStr255 name{};
  EXPECT_EQ(PL_HFSUniStr255FromUTF8(utf8, &name), noErr) << utf8;
  return name;
}

std::string Utf8(const HFSUniStr255 &name) {
  std::string out;
  EXPECT_EQ(PL_UTF8FromUniChars(name.unicode, name.length, &out), noErr);
  return out;
}

FSRef RefFor(const std::string &path) {
  FSRef ref{};
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr), noErr) << path;
  return ref;
}

std::string PathOf(const FSRef &ref) {
  std::string path;
  if (PL_FSRefMakePathString(&ref, &path) != noErr) return std::string();
  return path;
}

bool IsZeroRef(const FSRef &ref) {
  static const FSRef zero{};
  return std::memcmp(&ref, &zero, sizeof ref) == 0;
}

void WriteText(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string &path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

void AgeFile(const std::string &path, int secondsAgo) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  // The access time and the modification time are both moved back. For example, 3600 sets both to
  // an hour before now.
  times[0].tv_sec -= secondsAgo;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

double ModificationTime(const std::string &path) {
  struct stat st {};
  stat(path.c_str(), &st);
  // The result is seconds with a nanosecond fraction; a failed stat leaves st zeroed and gives 0.
  return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) * 1e-9;
}

int RunWithoutPrivilege(int (*check)(const std::string &folder), const std::string &folder) {
  if (geteuid() != 0) return check(folder);
  // Output is flushed first so that buffered text is not written again by the child.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Supplementary groups and the group are dropped before the user, because a process that is no
    // longer root may not change them. Status 255 marks a failed drop.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
    // An exit status carries only eight bits. A check returning 3 yields 3, while -1 becomes 255
    // and so reads as -1 in the parent.
    int result = check(folder) & 0xFF;
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer's _exit reports the parent's tasks, copied into this child but never joined
    // here, and replaces the status; the child ends without it.
    syscall(SYS_exit_group, result);
#endif
    _exit(result);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

void PointUserFoldersInto(const std::string &folder) {
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  // Configuration goes straight into folder, while state and data go into subfolders of it.
  setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 1);
  setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
}

FakeHome::FakeHome(const std::string &home) {
  for (const char *v : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
    const char *old = std::getenv(v);
    // Absent variables are saved as nullopt, so the destructor unsets them instead of setting them
    // empty.
    saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
  }
  setenv("HOME", home.c_str(), 1);
  // The XDG variables are unset so that lookups fall back on the new HOME.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_STATE_HOME");
  unsetenv("XDG_DATA_HOME");
  const std::string tmp = home + "/tmp";
  // An existing tmp folder is reused as it is.
  mkdir(tmp.c_str(), 0700);
  setenv("TMPDIR", tmp.c_str(), 1);
}

FakeHome::~FakeHome() {
  for (auto &[name, value] : saved_) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
}

}  // namespace bz_test
