// System sounds through libcanberra.
#include "platform/ui/system_sounds.h"

#include "platform/core/mac_errors.h"

#include <canberra.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include <unistd.h>

namespace {

// One registered sound: the file path resolved at registration and the completion procedure with
// its user data, which stay null until SystemSoundSetCompletionRoutine sets them.
struct Action {
  std::string path;
  SystemSoundCompletionUPP completion = nullptr;
  void *userData = nullptr;
};

// Guards the action map, gNextID and gLastPlayed; like the map, it is made on the heap and never
// destroyed, so a sound-service callback during process exit still finds it.
std::mutex &Lock() {
  static auto *lock = new std::mutex;
  return *lock;
}
// Never destroyed: the sound service may call back while the process ends.
std::map<SystemSoundActionID, Action> &Actions() {
  static auto *actions = new std::map<SystemSoundActionID, Action>;
  return *actions;
}
// Starts at 1 and only grows, so 0 is never handed out and a removed ID is not given again.
SystemSoundActionID gNextID = 1;
std::string gLastPlayed;
bool gSilent = false;
// Set by the first report, so at most one line about missing output is printed per process.
bool gToldNoOutput = false;
// Created lazily by the first play that reaches the sound service; a failed creation leaves it
// null, so the next play tries again.
ca_context *gContext = nullptr;

// Files of the desktop's sound theme play by their name, which the theme resolves; ours play by path.
bool IsThemeFile(const std::string &path) { return path.rfind("/usr/share/sounds/", 0) == 0; }

// Theme event name of a path: the last component up to its first dot, e.g.
// "/usr/share/sounds/x/bell.oga" gives "bell" and "a.b.oga" gives "a".
std::string BaseName(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Copies the procedure under the lock and calls it after releasing it, so the procedure may call
// the locked functions itself, such as removing its own ID; an ID already removed is skipped.
void Complete(SystemSoundActionID id) {
  SystemSoundCompletionUPP proc = nullptr;
  void *userData = nullptr;
  {
    std::lock_guard<std::mutex> guard(Lock());
    auto it = Actions().find(id);
    if (it == Actions().end()) return;
    proc = it->second.completion;
    userData = it->second.userData;
  }
  if (proc != nullptr) proc(id, userData);
}

// The play was started with the action ID as the sound service's play ID, so the ID it reports
// converts straight back.
void Finished(ca_context *, uint32_t id, int, void *) { Complete(SystemSoundActionID(id)); }

void TellNoOutput(int error) {
  if (gToldNoOutput) return;
  gToldNoOutput = true;
  std::fprintf(stderr, "Brizel: no sound output, sounds are not played (%s)\n", ca_strerror(error));
}

// Whether there is anything to play on: a sound server (PulseAudio, or PipeWire in its place) or an ALSA
// card. Without one, every try of the sound service's ALSA backend writes lines of complaint to standard
// error, so none is made. Asked once per process.
bool HasSoundOutput() {
  // Tried in order: a non-empty PULSE_SERVER, a PulseAudio or PipeWire socket under the runtime
  // directory, then the first line of the ALSA card list, which must be non-blank and not say "no
  // soundcards"; an unreadable card list fails getline and counts as no output.
  static const bool has = [] {
    if (const char *server = std::getenv("PULSE_SERVER"); server != nullptr && *server != '\0') return true;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
      for (const char *socket : {"/pulse/native", "/pipewire-0"})
        if (access((std::string(runtime) + socket).c_str(), F_OK) == 0) return true;
    }
    std::ifstream cards("/proc/asound/cards");
    std::string first;
    return std::getline(cards, first) && first.find("no soundcards") == std::string::npos &&
           first.find_first_not_of(" \t") != std::string::npos;
  }();
  return has;
}

}  // namespace

OSStatus SystemSoundGetActionID(const FSRef *userFile, SystemSoundActionID *outActionID) {
  if (userFile == nullptr || outActionID == nullptr) return paramErr;
  *outActionID = 0;
  // The path is resolved before the lock is taken; only the ID allocation and the map insert
  // happen under it.
  std::string path;
  OSStatus err = PL_FSRefMakePathString(userFile, &path);
  if (err != noErr) return err;
  std::lock_guard<std::mutex> guard(Lock());
  const SystemSoundActionID id = gNextID++;
  Actions()[id] = Action{path, nullptr, nullptr};
  *outActionID = id;
  return noErr;
}

OSStatus SystemSoundRemoveActionID(SystemSoundActionID inAction) {
  std::lock_guard<std::mutex> guard(Lock());
  // erase returns how many entries went, so 1 means the ID was known.
  return Actions().erase(inAction) != 0 ? OSStatus(noErr) : OSStatus(paramErr);
}

OSStatus SystemSoundSetCompletionRoutine(SystemSoundActionID inAction, CFRunLoopRef, CFStringRef,
                                         SystemSoundCompletionUPP inCompletionRoutine, void *inUserData) {
  std::lock_guard<std::mutex> guard(Lock());
  auto it = Actions().find(inAction);
  if (it == Actions().end()) return paramErr;
  it->second.completion = inCompletionRoutine;
  it->second.userData = inUserData;
  return noErr;
}

void SystemSoundPlay(SystemSoundActionID inAction) {
  std::string path;
  {
    std::lock_guard<std::mutex> guard(Lock());
    auto it = Actions().find(inAction);
    if (it == Actions().end()) return;
    path = it->second.path;
    gLastPlayed = path;
  }
  // Stays "disabled" while silenced, so a silent play prints nothing and still completes at once
  // below.
  int error = CA_ERROR_DISABLED;
  // Without output the sound service is never called, which keeps its ALSA backend from writing to
  // standard error.
  if (!gSilent && !HasSoundOutput()) {
    error = CA_ERROR_NOTAVAILABLE;
    TellNoOutput(error);
  } else if (!gSilent) {
    if (gContext == nullptr) {
      error = ca_context_create(&gContext);
      if (error != CA_SUCCESS) gContext = nullptr;
    }
    if (gContext != nullptr) {
      ca_proplist *props = nullptr;
      error = ca_proplist_create(&props);
      if (error == CA_SUCCESS) {
        if (IsThemeFile(path))
          ca_proplist_sets(props, CA_PROP_EVENT_ID, BaseName(path).c_str());
        else
          ca_proplist_sets(props, CA_PROP_MEDIA_FILENAME, path.c_str());
        // The action ID doubles as the play ID that Finished gets back.
        error = ca_context_play_full(gContext, inAction, props, Finished, nullptr);
        ca_proplist_destroy(props);
      }
    }
    if (error != CA_SUCCESS) TellNoOutput(error);
  }
  // Nothing is playing: the sound is over at once.
  if (error != CA_SUCCESS) Complete(inAction);
}

// Returns a static copy refreshed under the lock, so the pointer stays valid until the next call
// even if another thread plays meanwhile.
const char *PL_GetLastSystemSoundPlayed() {
  std::lock_guard<std::mutex> guard(Lock());
  static std::string copy;
  copy = gLastPlayed;
  return copy.c_str();
}

ItemCount PL_CountSystemSoundActionIDs() {
  std::lock_guard<std::mutex> guard(Lock());
  return Actions().size();
}

// Read by SystemSoundPlay without the lock.
void PL_SetSystemSoundsSilent(Boolean silent) { gSilent = silent != 0; }
