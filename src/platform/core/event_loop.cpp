// The main-thread event loop: one queue, handler chains on targets, timers and the built-in waiter.
//
// All shared state sits behind one mutex; handlers and timer procedures always run without it, so they may
// post, install, remove and dispatch again (nested loops) freely.
#include "platform/core/event_loop.h"
#include "platform/core/stand_ins.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Compares greater than every finite time, so it serves both as "no deadline" and as "timer not
// armed". A min() over fire times yields it only when nothing is scheduled.
constexpr EventTime kNever = std::numeric_limits<EventTime>::infinity();
// How often PL_RunEventLoopUntil looks at a condition that other threads change without posting, and how
// long a dispatching wait lets a driver's own events wait.
constexpr EventTime kPollSlice = 0.010;

// One named, typed event parameter. data is the event's own copy of the caller's bytes, made by
// SetEventParameter.
struct Param {
  EventParamName name;
  EventParamType type;
  std::vector<UInt8> data;
};

struct Handler;

// A node in the target tree. Dispatch walks from a target through parent up to the application
// target, whose parent is null. The shared parent pointer keeps a disposed parent object alive
// while children still point to it.
struct Target {
  std::shared_ptr<Target> parent;
  std::vector<std::shared_ptr<Handler>> handlers;  // install order; guarded by Loop::m
  // Set under Loop::m on disposal. Chains built by SendEventToEventTarget skip a disposed
  // ancestor's handlers but still walk on to its parent.
  bool disposed = false;
};

// An installed handler. target is a raw pointer to the owning Target. removed is atomic because
// RunChain reads it without the lock, while RemoveEventHandler and PL_DisposeEventTarget set it
// under Loop::m.
struct Handler {
  Target *target = nullptr;
  EventHandlerUPP proc = nullptr;
  void *userData = nullptr;
  std::vector<EventTypeSpec> types;
  std::atomic<bool> removed{false};

  // Linear scan over the installed types. A handler installed with no types matches nothing.
  bool Matches(UInt32 eventClass, UInt32 kind) const {
    for (const EventTypeSpec &spec : types)
      if (spec.eventClass == eventClass && spec.eventKind == kind) return true;
    return false;
  }
};

// nextFire is an absolute time on Now()'s clock, and kNever means disarmed. An interval of 0 makes
// the timer one-shot.
struct Timer {
  EventLoopTimerUPP proc = nullptr;
  void *userData = nullptr;
  EventTime nextFire = kNever;
  EventTimerInterval interval = 0;
  bool running = false;  // its procedure is executing; guarded by Loop::m
  // Set under the lock by RemoveEventLoopTimer. FireDueTimers holds its own shared_ptr from an
  // earlier snapshot, so it rechecks this flag before firing.
  bool removed = false;
};

// A snapshot of matching handlers built under the lock. Handlers may install or remove others
// during dispatch without disturbing the iteration, and the shared_ptrs keep removed handlers
// alive until the dispatch ends.
struct HandlerChain {
  std::vector<std::shared_ptr<Handler>> handlers;
};

// Lives on RunChain's stack for one handler call and is passed to that handler as its
// EventHandlerCallRef. index is the handler's position in chain, and nextCalled records whether it
// forwarded via CallNextEventHandler. It is valid only while that call runs.
struct CallRef {
  const HandlerChain *chain;
  size_t index;
  bool nextCalled;
};

// The single process-wide state. Each map goes from the raw pointer handed out as a ref to the
// owning shared_ptr, so a lookup tells known refs from unknown or already removed ones, which then
// get paramErr.
struct Loop {
  std::mutex m;
  // Indexed by priority value, from kEventPriorityLow to kEventPriorityHigh. Each queued event
  // holds one reference, taken in PostEventToQueue.
  std::deque<EventRef> queue[3];  // by priority
  std::shared_ptr<Target> appTarget = std::make_shared<Target>();
  std::unordered_map<Target *, std::shared_ptr<Target>> targets;
  std::unordered_map<Handler *, std::shared_ptr<Handler>> handlers;
  std::unordered_map<Timer *, std::shared_ptr<Timer>> timers;

  std::condition_variable cv;  // the built-in waiter
  // A latched wake: Wake sets it and the built-in WaitForWork consumes it. A Wake that arrives
  // before the wait starts therefore still ends that wait at once.
  bool wakePending = false;
  // Hooks of an outside loop. Value-initialised to all null, which means the built-in waiter is
  // used. Callers copy it out under the lock via CurrentDriver and call the hooks without the
  // lock.
  PL_EventLoopDriver driver{};

  // Atomic so that any thread may request a quit. The run loops consume it with exchange(false),
  // so one quit ends one run.
  std::atomic<bool> quitRequested{false};

  // Registers the application target so lookups find it like any created target.
  Loop() { targets.emplace(appTarget.get(), appTarget); }
};

// Never destroyed: tasks may post while static objects are torn down at exit.
Loop &L() {
  // Heap-allocated and never deleted, so the loop outlives static destructors. The local static's
  // initialisation runs once, even with concurrent first calls.
  static Loop *loop = new Loop;
  return *loop;
}

// Static initialisation runs on the thread that starts the program.
const std::thread::id gMainThread = std::this_thread::get_id();
// The main thread's task, which Wake passes to PL_InterruptWait.
const MPTaskID gMainThreadTask = MPCurrentTaskID();

// Only the addresses of these bytes matter: the main queue and main loop refs are pointers to
// them, so comparing refs identifies them.
char gMainQueueToken;
char gMainLoopToken;

// Scales UpTime() by 1e-9. Every deadline, fire time and event time in this file uses this clock.
EventTime Now() { return EventTime(UpTime()) * 1e-9; }

// Returns a copy taken under the lock, so PL_SetEventLoopDriver may replace the driver while a
// caller still uses the hooks it copied.
PL_EventLoopDriver CurrentDriver() {
  std::lock_guard guard(L().m);
  return L().driver;
}

// New work for the main thread: wakes the built-in waiter, a dispatching wait and the driver.
void Wake() {
  {
    // Set under the lock before notifying, so a waiter evaluating its predicate cannot miss it.
    std::lock_guard guard(L().m);
    L().wakePending = true;
  }
  L().cv.notify_all();
  // Targets the main task, so a wait that WaitDispatching made interruptible can return
  // kPL_WaitInterruptedErr and loop back to dispatch.
  PL_InterruptWait(gMainThreadTask);
  PL_EventLoopDriver driver = CurrentDriver();
  if (driver.wake) driver.wake(driver.userData);
}

// With a driver waitForWork hook, the whole wait is delegated, and wakePending is neither read nor
// cleared. Otherwise it blocks on cv until a Wake or the time-out. A pending wake returns at once,
// and the flag is cleared on every exit, including a time-out.
void WaitForWork(EventTime seconds) {
  PL_EventLoopDriver driver = CurrentDriver();
  if (driver.waitForWork) {
    driver.waitForWork(driver.userData, seconds);
    return;
  }
  std::unique_lock lock(L().m);
  if (!L().wakePending) {
    // A negative or infinite time means no time limit.
    if (seconds < 0 || seconds == kNever)
      L().cv.wait(lock, [] { return L().wakePending; });
    else
      L().cv.wait_for(lock, std::chrono::duration<double>(seconds), [] { return L().wakePending; });
  }
  L().wakePending = false;
}

// Calls handlers from `from` onwards. A handler that returns eventNotHandledErr without forwarding
// passes the event on, and any other result stops. If it forwarded, the rest already ran inside
// that call, so its own result is returned as is. Example: for [A,B,C], A returns
// eventNotHandledErr; B forwards (C returns noErr), then B returns eventNotHandledErr, which is
// returned and C does not run twice.
OSStatus RunChain(const HandlerChain &chain, size_t from, EventRef event) {
  for (size_t i = from; i < chain.handlers.size(); ++i) {
    const std::shared_ptr<Handler> &handler = chain.handlers[i];
    // A handler removed earlier in the same dispatch stays in the snapshot but is not called.
    if (handler->removed) continue;
    CallRef callRef{&chain, i, false};
    OSStatus result = handler->proc(reinterpret_cast<EventHandlerCallRef>(&callRef), event, handler->userData);
    if (callRef.nextCalled || result != eventNotHandledErr) return result;
  }
  return eventNotHandledErr;
}

// Highest priority first, first-in first-out within a priority. The queued flag and the queue's
// reference are left for the caller to deal with.
EventRef PopEvent() {
  std::lock_guard guard(L().m);
  for (int priority = kEventPriorityHigh; priority >= kEventPriorityLow; --priority) {
    auto &queue = L().queue[priority];
    if (!queue.empty()) {
      EventRef event = queue.front();
      queue.pop_front();
      return event;
    }
  }
  return nullptr;
}

// Snapshots due timers under the lock, sorts them by fire time, then rechecks and runs each one
// without the lock. now is fixed at entry, so each timer fires at most once per pass, even if its
// next firing is already overdue. Returns how many procedures ran.
ItemCount FireDueTimers() {
  EventTime now = Now();
  std::vector<std::pair<EventTime, std::shared_ptr<Timer>>> due;  // earliest first
  {
    std::lock_guard guard(L().m);
    for (auto &entry : L().timers)
      if (!entry.second->running && entry.second->nextFire <= now) due.emplace_back(entry.second->nextFire, entry.second);
  }
  std::sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  ItemCount fired = 0;
  for (auto &[when, timer] : due) {
    {
      std::lock_guard guard(L().m);
      // Skips a timer removed after the snapshot, one already running in an outer call (a nested
      // dispatch from a procedure), or one rescheduled past now.
      if (timer->removed || timer->running || timer->nextFire > now) continue;
      timer->running = true;
      if (timer->interval > 0) {
        // Missed firings are not made up for: the next one is one interval after this one, or after now.
        EventTime next = timer->nextFire + timer->interval;
        // Example: with interval 1, nextFire 10 and now 10.4, the next firing is 11. With now
        // 12.5, 11 is already past, so it becomes 13.5.
        timer->nextFire = next > now ? next : now + timer->interval;
      } else {
        // A one-shot timer stays installed but disarmed until RemoveEventLoopTimer.
        // SetEventLoopTimerNextFireTime can arm it again.
        timer->nextFire = kNever;
      }
    }
    // Runs without the lock, so the procedure may remove or reschedule its own timer. The
    // shared_ptr in due keeps the Timer alive throughout.
    timer->proc(reinterpret_cast<EventLoopTimerRef>(timer.get()), timer->userData);
    {
      std::lock_guard guard(L().m);
      timer->running = false;
    }
    ++fired;
  }
  return fired;
}

// The caller must hold L().m. Returns null for an unknown or removed ref.
std::shared_ptr<Timer> FindTimer(EventLoopTimerRef ref) {
  auto it = L().timers.find(reinterpret_cast<Timer *>(ref));
  return it == L().timers.end() ? nullptr : it->second;
}

// A negative delay leaves the timer disarmed. Example: 0.5 gives Now() + 0.5.
EventTime ToFireTime(EventTimerInterval delay) { return delay < 0 ? kNever : Now() + delay; }

// Runs the loop until done() or the time-out; with pollDone the condition is looked at every kPollSlice.
OSStatus RunUntil(const std::function<bool()> &done, EventTimeout timeout, bool pollDone) {
  // Only the main thread runs the loop; any other thread gets paramErr at once.
  if (!PL_IsMainThread()) return paramErr;
  EventTime deadline = timeout < 0 ? kNever : Now() + timeout;
  for (;;) {
    // Each pass dispatches queued events and due timers before testing done(), so a condition set
    // by a handler is seen without another wait.
    PL_DispatchPendingEvents(nullptr);
    if (done()) return noErr;
    EventTime now = Now();
    if (now >= deadline) return eventLoopTimedOutErr;
    EventTime until = deadline;
    // A result of kEventDurationForever means no timer is armed; a non-negative one is an absolute
    // fire time that may shorten the wait.
    EventTime nextTimer = PL_NextTimerFireTime();
    if (nextTimer >= 0) until = std::min(until, nextTimer);
    if (pollDone) until = std::min(until, now + kPollSlice);
    // Converts to a relative wait, clamped at 0 so an overdue timer gives a wait of zero and the
    // next pass fires it.
    WaitForWork(until == kNever ? kEventDurationForever : std::max(0.0, until - now));
  }
}

// A Duration for a wait of `seconds` (>= 0): microseconds while they fit, else milliseconds.
Duration DurationFromSeconds(EventTime seconds) {
  // A positive Duration counts milliseconds and a negative one microseconds, matching
  // SecondsFromDuration. Both are rounded up, so the wait never ends before the intended time.
  // Example: 0.25 s becomes 250000 µs, so Duration(-250000). 3000 s is 3e9 µs, which does not fit
  // in SInt32, so it becomes Duration(3000000) ms.
  double us = std::ceil(seconds * 1e6);
  // Zero or negative seconds (or any rounding to zero) gives kDurationImmediate.
  if (us <= 0) return kDurationImmediate;
  if (us < 2147483647.0) return Duration(-SInt32(us));
  double ms = std::ceil(seconds * 1e3);
  // Milliseconds are capped at 2147483646.
  return Duration(ms < 2147483646.0 ? SInt32(ms) : 2147483646);
}

// The inverse mapping: non-negative values are milliseconds, negative values microseconds.
// Example: -1500 gives 0.0015 s.
EventTime SecondsFromDuration(SInt32 t) { return t >= 0 ? t * 1e-3 : -double(t) * 1e-6; }

template <class TryWait>
OSStatus WaitDispatching(Duration timeout, TryWait tryWait) {
  auto t = SInt32(timeout);
  // Off the main thread, or for an immediate time-out, it makes one plain wait with no
  // dispatching.
  if (!PL_IsMainThread() || t == kDurationImmediate) return tryWait(timeout);
  bool forever = t == kDurationForever;
  EventTime deadline = forever ? kNever : Now() + SecondsFromDuration(t);
  for (;;) {
    // Dispatches queued events and due timers on every pass, so work posted while blocked is
    // handled before waiting again.
    PL_DispatchPendingEvents(nullptr);
    PL_EventLoopDriver driver = CurrentDriver();
    if (driver.processOwnEvents) driver.processOwnEvents(driver.userData);
    EventTime now = Now();
    EventTime until = deadline;
    EventTime nextTimer = PL_NextTimerFireTime();
    if (nextTimer >= 0) until = std::min(until, nextTimer);
    // While a driver has events of its own, each slice is capped at kPollSlice so processOwnEvents
    // runs often.
    if (driver.processOwnEvents) until = std::min(until, now + kPollSlice);
    Duration slice = until == kNever ? Duration(kDurationForever) : DurationFromSeconds(std::max(0.0, until - now));
    // Only this wait is interruptible: handlers dispatched above may make plain waits of their own.
    Boolean previous = PL_SetWaitsInterruptible(true);
    OSStatus result = tryWait(slice);
    PL_SetWaitsInterruptible(previous);
    // A Wake interrupted the slice, so it loops back to dispatch the new work.
    if (result == kPL_WaitInterruptedErr) continue;
    // Only the slice ran out, not the caller's deadline, so it keeps waiting. Example: a 2 s wait
    // with a timer due in 0.3 s gets a 0.3 s slice, then fires the timer and waits again.
    if (result == kMPTimeoutErr && (forever || Now() < deadline)) continue;
    return result;
  }
}

}  // namespace

// refCount starts at 1 for the creator. queued is guarded by Loop::m and params by the event's own
// m. PL_DisposeEventTarget reads parameters while holding Loop::m, so the order is Loop::m before
// an event's m.
struct OpaqueEventRef {
  std::atomic<int> refCount{1};
  UInt32 eventClass = 0;
  UInt32 kind = 0;
  EventTime when = 0;
  EventAttributes attributes = 0;
  bool queued = false;  // guarded by Loop::m
  std::mutex m;
  std::vector<Param> params;  // guarded by m
};

// ---- Events ----------------------------------------------------------------------------------------------

OSStatus CreateEvent(const void *, UInt32 inClassID, UInt32 inKind, EventTime inWhen, EventAttributes inAttributes,
                     EventRef *outEvent) {
  // The first argument is ignored.
  if (outEvent == nullptr) return paramErr;
  auto *event = new OpaqueEventRef;
  event->eventClass = inClassID;
  event->kind = inKind;
  // A time of 0 stamps the event with the current time.
  event->when = inWhen == 0 ? Now() : inWhen;
  event->attributes = inAttributes;
  *outEvent = event;
  return noErr;
}

EventRef RetainEvent(EventRef inEvent) {
  if (inEvent) inEvent->refCount.fetch_add(1);
  return inEvent;
}

void ReleaseEvent(EventRef inEvent) {
  // fetch_sub returns the old count, so only the release that drops the last reference deletes the
  // event.
  if (inEvent && inEvent->refCount.fetch_sub(1) == 1) delete inEvent;
}

// A null event yields 0 from each of these getters.
UInt32 GetEventClass(EventRef inEvent) { return inEvent ? inEvent->eventClass : 0; }
UInt32 GetEventKind(EventRef inEvent) { return inEvent ? inEvent->kind : 0; }
EventTime GetEventTime(EventRef inEvent) { return inEvent ? inEvent->when : 0; }

OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType, ByteCount inSize,
                           const void *inDataPtr) {
  // A null pointer with zero size is accepted and stores an empty parameter.
  if (inEvent == nullptr || (inDataPtr == nullptr && inSize > 0)) return paramErr;
  std::vector<UInt8> data(inSize);
  if (inSize > 0) std::memcpy(data.data(), inDataPtr, inSize);
  std::lock_guard guard(inEvent->m);
  // Setting an existing name replaces its type and data in place. A new name is appended.
  for (Param &param : inEvent->params) {
    if (param.name == inName) {
      param.type = inType;
      param.data = std::move(data);
      return noErr;
    }
  }
  inEvent->params.push_back({inName, inType, std::move(data)});
  return noErr;
}

OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType *outActualType, ByteCount inBufferSize, ByteCount *outActualSize,
                           void *outData) {
  if (inEvent == nullptr || (outData == nullptr && inBufferSize > 0)) return paramErr;
  std::lock_guard guard(inEvent->m);
  for (const Param &param : inEvent->params) {
    if (param.name != inName) continue;
    // There is no conversion: the type must match exactly unless typeWildCard is asked for.
    if (inDesiredType != typeWildCard && inDesiredType != param.type) return errAECoercionFail;
    if (outActualType) *outActualType = param.type;
    // Reports the full stored size even when the buffer is smaller.
    if (outActualSize) *outActualSize = ByteCount(param.data.size());
    // Example: a 4-byte buffer and an 8-byte parameter copy 4 bytes, report size 8 and return
    // noErr.
    size_t n = std::min(size_t(inBufferSize), param.data.size());
    if (n > 0) std::memcpy(outData, param.data.data(), n);
    return noErr;
  }
  return eventParameterNotFoundErr;
}

// ---- The event queue -------------------------------------------------------------------------------------

EventQueueRef GetMainEventQueue() { return reinterpret_cast<EventQueueRef>(&gMainQueueToken); }
EventQueueRef GetCurrentEventQueue() { return GetMainEventQueue(); }

OSStatus PostEventToQueue(EventQueueRef inQueue, EventRef inEvent, EventPriority inPriority) {
  // Only the main queue exists, and priorities outside low..high are refused.
  if (inQueue != GetMainEventQueue() || inEvent == nullptr || inPriority < kEventPriorityLow ||
      inPriority > kEventPriorityHigh)
    return paramErr;
  {
    std::lock_guard guard(L().m);
    // An event sits in the queue at most once; a second post fails until it is dispatched, removed
    // or flushed.
    if (inEvent->queued) return eventAlreadyPostedErr;
    inEvent->queued = true;
    // The queue holds its own reference, so the poster may release its reference right after
    // posting.
    RetainEvent(inEvent);
    L().queue[inPriority].push_back(inEvent);
  }
  // Called after the lock is released, because Wake locks the same non-recursive mutex.
  Wake();
  return noErr;
}

// Clears every priority, resets each event's queued flag, and drops the queue's reference once the
// lock is released.
OSStatus FlushEventQueue(EventQueueRef inQueue) {
  if (inQueue != GetMainEventQueue()) return paramErr;
  std::vector<EventRef> dropped;
  {
    std::lock_guard guard(L().m);
    for (auto &queue : L().queue) {
      for (EventRef event : queue) {
        event->queued = false;
        dropped.push_back(event);
      }
      queue.clear();
    }
  }
  for (EventRef event : dropped) ReleaseEvent(event);
  return noErr;
}

Boolean IsEventInQueue(EventQueueRef inQueue, EventRef inEvent) {
  if (inQueue != GetMainEventQueue() || inEvent == nullptr) return false;
  std::lock_guard guard(L().m);
  return inEvent->queued;
}

OSStatus RemoveEventFromQueue(EventQueueRef inQueue, EventRef inEvent) {
  if (inQueue != GetMainEventQueue() || inEvent == nullptr) return paramErr;
  {
    std::lock_guard guard(L().m);
    if (!inEvent->queued) return eventNotInQueueErr;
    // Removes the event from whichever priority queue holds it.
    for (auto &queue : L().queue) queue.erase(std::remove(queue.begin(), queue.end(), inEvent), queue.end());
    inEvent->queued = false;
  }
  ReleaseEvent(inEvent);  // the queue's reference
  return noErr;
}

// Counts across all three priorities.
ItemCount GetNumEventsInQueue(EventQueueRef inQueue) {
  if (inQueue != GetMainEventQueue()) return 0;
  std::lock_guard guard(L().m);
  size_t n = 0;
  for (auto &queue : L().queue) n += queue.size();
  return ItemCount(n);
}

// ---- Targets and handlers --------------------------------------------------------------------------------

EventTargetRef GetApplicationEventTarget() { return reinterpret_cast<EventTargetRef>(L().appTarget.get()); }

// A null parent makes the new target a child of the application target. An unknown parent is
// refused with paramErr.
OSStatus PL_CreateEventTarget(EventTargetRef parent, EventTargetRef *outTarget) {
  if (outTarget == nullptr) return paramErr;
  std::lock_guard guard(L().m);
  auto target = std::make_shared<Target>();
  if (parent == nullptr) {
    target->parent = L().appTarget;
  } else {
    auto it = L().targets.find(reinterpret_cast<Target *>(parent));
    if (it == L().targets.end()) return paramErr;
    target->parent = it->second;
  }
  L().targets.emplace(target.get(), target);
  *outTarget = reinterpret_cast<EventTargetRef>(target.get());
  return noErr;
}

// The application target and unknown refs get paramErr. The Target object can outlive this call
// while children or running chains hold it, but lookups no longer find it.
OSStatus PL_DisposeEventTarget(EventTargetRef target) {
  std::vector<EventRef> dropped;
  {
    std::lock_guard guard(L().m);
    auto it = L().targets.find(reinterpret_cast<Target *>(target));
    if (it == L().targets.end() || it->second == L().appTarget) return paramErr;
    std::shared_ptr<Target> doomed = it->second;
    L().targets.erase(it);
    doomed->disposed = true;
    for (auto &handler : doomed->handlers) {
      handler->removed = true;
      L().handlers.erase(handler.get());
    }
    doomed->handlers.clear();
    // Events posted to it go too: a later target made at the same address must not receive them.
    for (auto &queue : L().queue) {
      auto keep = std::remove_if(queue.begin(), queue.end(), [&](EventRef event) {
        EventTargetRef postTarget = nullptr;
        // Reads each queued event's post-target parameter; events with no such parameter, or
        // another target, stay queued.
        if (GetEventParameter(event, kEventParamPostTarget, typeEventTargetRef, nullptr, sizeof postTarget, nullptr,
                              &postTarget) != noErr ||
            postTarget != target)
          return false;
        event->queued = false;
        dropped.push_back(event);
        return true;
      });
      queue.erase(keep, queue.end());
    }
  }
  for (EventRef event : dropped) ReleaseEvent(event);
  return noErr;
}

// Zero types are allowed, but such a handler never matches. Handlers are appended, and chains are
// built in reverse, so the newest handler runs first.
OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                             const EventTypeSpec *inList, void *inUserData, EventHandlerRef *outRef) {
  if (inHandler == nullptr || (inNumTypes > 0 && inList == nullptr)) return paramErr;
  std::lock_guard guard(L().m);
  auto it = L().targets.find(reinterpret_cast<Target *>(inTarget));
  if (it == L().targets.end()) return paramErr;
  auto handler = std::make_shared<Handler>();
  handler->target = it->second.get();
  handler->proc = inHandler;
  handler->userData = inUserData;
  handler->types.assign(inList, inList + inNumTypes);
  it->second->handlers.push_back(handler);
  L().handlers.emplace(handler.get(), handler);
  if (outRef) *outRef = reinterpret_cast<EventHandlerRef>(handler.get());
  return noErr;
}

// Marks the handler removed, so a dispatch already holding it in a snapshot skips it, then drops
// it from its target's list.
OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef) {
  std::lock_guard guard(L().m);
  auto it = L().handlers.find(reinterpret_cast<Handler *>(inHandlerRef));
  if (it == L().handlers.end()) return paramErr;
  std::shared_ptr<Handler> handler = it->second;
  L().handlers.erase(it);
  handler->removed = true;
  auto &list = handler->target->handlers;
  list.erase(std::remove(list.begin(), list.end(), handler), list.end());
  return noErr;
}

// Runs the rest of the chain after the calling handler, and marks the call so RunChain returns
// that handler's result as final. inCallRef must be the ref passed to the handler currently
// running.
OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent) {
  if (inCallRef == nullptr) return paramErr;
  auto *callRef = reinterpret_cast<CallRef *>(inCallRef);
  callRef->nextCalled = true;
  return RunChain(*callRef->chain, callRef->index + 1, inEvent);
}

// For one target, the chain is its own handlers newest first, then each ancestor's, ending at the
// application target. A target no longer registered, such as a disposed one, returns paramErr.
OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget) {
  if (inEvent == nullptr) return paramErr;
  // The dispatcher sends an event where it was posted to: its post target, else the application.
  if (inTarget == GetEventDispatcherTarget()) {
    inTarget = GetApplicationEventTarget();
    EventTargetRef postTarget = nullptr;
    if (GetEventParameter(inEvent, kEventParamPostTarget, typeEventTargetRef, nullptr, sizeof postTarget, nullptr,
                          &postTarget) == noErr)
      inTarget = postTarget;
  }
  HandlerChain chain;
  {
    std::lock_guard guard(L().m);
    auto it = L().targets.find(reinterpret_cast<Target *>(inTarget));
    if (it == L().targets.end()) return paramErr;
    // A disposed ancestor is skipped, but its parent is still visited.
    for (Target *target = it->second.get(); target != nullptr; target = target->parent.get()) {
      if (target->disposed) continue;
      for (auto h = target->handlers.rbegin(); h != target->handlers.rend(); ++h)
        if ((*h)->Matches(inEvent->eventClass, inEvent->kind)) chain.handlers.push_back(*h);
    }
  }
  return RunChain(chain, 0, inEvent);
}

// Like SendEventToEventTarget, but only the target's own handlers run; ancestors are not
// consulted.
OSStatus PL_SendEventToTargetOnly(EventRef inEvent, EventTargetRef inTarget) {
  if (inEvent == nullptr) return paramErr;
  HandlerChain chain;
  {
    std::lock_guard guard(L().m);
    auto it = L().targets.find(reinterpret_cast<Target *>(inTarget));
    if (it == L().targets.end()) return paramErr;
    if (it->second->disposed) return eventNotHandledErr;
    for (auto h = it->second->handlers.rbegin(); h != it->second->handlers.rend(); ++h)
      if ((*h)->Matches(inEvent->eventClass, inEvent->kind)) chain.handlers.push_back(*h);
  }
  return RunChain(chain, 0, inEvent);
}

// True if any handler on the target itself matches; ancestors are not consulted.
Boolean PL_EventTargetHandles(EventTargetRef inTarget, UInt32 inEventClass, UInt32 inEventKind) {
  std::lock_guard guard(L().m);
  auto it = L().targets.find(reinterpret_cast<Target *>(inTarget));
  if (it == L().targets.end() || it->second->disposed) return false;
  for (const auto &handler : it->second->handlers)
    if (handler->Matches(inEventClass, inEventKind)) return true;
  return false;
}

// inStandard runs last, only if every matching handler passes the event on or one of them
// forwards. With no matching handler, the result is eventNotHandledErr and the standard never
// runs.
OSStatus PL_SendEventToTargetWithStandard(EventRef inEvent, EventTargetRef inTarget, EventHandlerUPP inStandard,
                                          void *inUserData) {
  if (inEvent == nullptr || inStandard == nullptr) return paramErr;
  HandlerChain chain;
  {
    std::lock_guard guard(L().m);
    auto it = L().targets.find(reinterpret_cast<Target *>(inTarget));
    if (it == L().targets.end()) return paramErr;
    if (it->second->disposed) return eventNotHandledErr;
    for (auto h = it->second->handlers.rbegin(); h != it->second->handlers.rend(); ++h)
      if ((*h)->Matches(inEvent->eventClass, inEvent->kind)) chain.handlers.push_back(*h);
  }
  if (chain.handlers.empty()) return eventNotHandledErr;
  // The standard behaviour is a handler of this dispatch only, never installed.
  auto standard = std::make_shared<Handler>();
  standard->proc = inStandard;
  standard->userData = inUserData;
  chain.handlers.push_back(standard);
  return RunChain(chain, 0, inEvent);
}

// ---- Timers ----------------------------------------------------------------------------------------------

EventLoopRef GetMainEventLoop() { return reinterpret_cast<EventLoopRef>(&gMainLoopToken); }
EventLoopRef GetCurrentEventLoop() { return GetMainEventLoop(); }
EventTime GetCurrentEventTime() { return Now(); }

// An interval of zero or less makes a one-shot timer; a negative delay leaves it disarmed.
OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay,
                               EventTimerInterval inInterval, EventLoopTimerUPP inTimerProc, void *inTimerData,
                               EventLoopTimerRef *outTimer) {
  if (inEventLoop != GetMainEventLoop() || inTimerProc == nullptr) return paramErr;
  auto timer = std::make_shared<Timer>();
  timer->proc = inTimerProc;
  timer->userData = inTimerData;
  timer->interval = inInterval > 0 ? inInterval : 0;
  timer->nextFire = ToFireTime(inFireDelay);
  {
    std::lock_guard guard(L().m);
    L().timers.emplace(timer.get(), timer);
  }
  if (outTimer) *outTimer = reinterpret_cast<EventLoopTimerRef>(timer.get());
  // Wakes a waiting loop so it recomputes its wait from the new fire time.
  Wake();
  return noErr;
}

OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef inTimer, EventTimerInterval inNextFire) {
  {
    std::lock_guard guard(L().m);
    std::shared_ptr<Timer> timer = FindTimer(inTimer);
    if (!timer) return paramErr;
    timer->nextFire = ToFireTime(inNextFire);
  }
  Wake();
  return noErr;
}

// Does not wait for a procedure that is running now. The removed flag stops later firings, and
// FireDueTimers' shared_ptr keeps the Timer alive until that call returns.
OSStatus RemoveEventLoopTimer(EventLoopTimerRef inTimer) {
  std::lock_guard guard(L().m);
  std::shared_ptr<Timer> timer = FindTimer(inTimer);
  if (!timer) return paramErr;
  timer->removed = true;
  L().timers.erase(timer.get());
  return noErr;
}

// ---- Running the loop ------------------------------------------------------------------------------------

void RunApplicationEventLoop() {
  // Waits with no time-out until a quit request, which it consumes.
  RunUntil([] { return L().quitRequested.exchange(false); }, kEventDurationForever, false);
}

void QuitApplicationEventLoop() {
  // May be called from any thread; the flag is set before Wake so the woken loop sees it.
  L().quitRequested = true;
  Wake();
}

OSStatus QuitEventLoop(EventLoopRef inEventLoop) {
  if (inEventLoop != GetMainEventLoop()) return paramErr;
  QuitApplicationEventLoop();
  return noErr;
}

// A quit request ends the run with eventLoopQuitErr, a time-out with eventLoopTimedOutErr, and a
// call off the main thread with paramErr.
OSStatus RunCurrentEventLoop(EventTimeout inTimeout) {
  OSStatus result = RunUntil([] { return L().quitRequested.exchange(false); }, inTimeout, false);
  if (result == noErr) return eventLoopQuitErr;
  return result;
}

// ---- Our own helpers -------------------------------------------------------------------------------------

Boolean PL_IsMainThread() { return std::this_thread::get_id() == gMainThread; }

// Pulls listed events without waiting (zero types means all) and sends each to the dispatcher
// target. Releasing afterwards drops the queue reference that ReceiveNextEvent passed on.
void PL_HandlePendingEvents(ItemCount numTypes, const EventTypeSpec *typeList) {
  if (!PL_IsMainThread()) return;
  EventTargetRef dispatcher = GetEventDispatcherTarget();
  EventRef event = nullptr;
  while (ReceiveNextEvent(numTypes, typeList, kEventDurationNoWait, true, &event) == noErr) {
    SendEventToEventTarget(event, dispatcher);
    ReleaseEvent(event);
  }
}

// Dispatches only as many events as were queued at entry, so events posted by handlers wait for
// the next pass instead of extending this one. Then it fires due timers, and the count returned
// covers both.
OSStatus PL_DispatchPendingEvents(ItemCount *outDispatched) {
  if (outDispatched) *outDispatched = 0;
  if (!PL_IsMainThread()) return paramErr;
  ItemCount pending = GetNumEventsInQueue(GetMainEventQueue());
  ItemCount dispatched = 0;
  for (ItemCount i = 0; i < pending; ++i) {
    EventRef event = PopEvent();
    if (event == nullptr) break;
    {
      std::lock_guard guard(L().m);
      // Cleared before sending, so a handler may post the same event again.
      event->queued = false;
    }
    EventTargetRef target = GetApplicationEventTarget();
    EventTargetRef postTarget = nullptr;
    if (GetEventParameter(event, kEventParamPostTarget, typeEventTargetRef, nullptr, sizeof postTarget, nullptr,
                          &postTarget) == noErr)
      target = postTarget;
    // A target disposed since the post no longer takes events: SendEventToEventTarget refuses it.
    SendEventToEventTarget(event, target);
    ReleaseEvent(event);
    ++dispatched;
  }
  dispatched += FireDueTimers();
  if (outDispatched) *outDispatched = dispatched;
  return noErr;
}

// The earliest fire time among timers not currently running, or kEventDurationForever when there
// is none.
EventTime PL_NextTimerFireTime() {
  std::lock_guard guard(L().m);
  EventTime next = kNever;
  // A timer whose procedure runs is not due again until it returns.
  for (auto &entry : L().timers)
    if (!entry.second->running) next = std::min(next, entry.second->nextFire);
  return next == kNever ? kEventDurationForever : next;
}

OSStatus PL_RunEventLoopUntil(const std::function<bool()> &done, EventTimeout inTimeout) {
  if (!done) return paramErr;
  return RunUntil(done, inTimeout, true);
}

// Null restores the built-in waiter. The Wake makes a current waiter re-read the driver.
void PL_SetEventLoopDriver(const PL_EventLoopDriver *driver) {
  {
    std::lock_guard guard(L().m);
    L().driver = driver ? *driver : PL_EventLoopDriver{};
  }
  Wake();
}

// Each of these four wrappers retries the given MP wait in slices while dispatching, via
// WaitDispatching.
OSStatus PL_WaitOnQueueDispatching(MPQueueID queue, void **param1, void **param2, void **param3, Duration timeout) {
  return WaitDispatching(timeout, [&](Duration slice) { return MPWaitOnQueue(queue, param1, param2, param3, slice); });
}

OSStatus PL_WaitOnSemaphoreDispatching(MPSemaphoreID semaphore, Duration timeout) {
  return WaitDispatching(timeout, [&](Duration slice) { return MPWaitOnSemaphore(semaphore, slice); });
}

OSStatus PL_WaitForEventDispatching(MPEventID event, MPEventFlags *flags, Duration timeout) {
  return WaitDispatching(timeout, [&](Duration slice) { return MPWaitForEvent(event, flags, slice); });
}

OSStatus PL_EnterCriticalRegionDispatching(MPCriticalRegionID criticalRegion, Duration timeout) {
  return WaitDispatching(timeout, [&](Duration slice) { return MPEnterCriticalRegion(criticalRegion, slice); });
}

// The address of a static byte that is never registered as a target; SendEventToEventTarget
// translates it to the post target or the application target.
EventTargetRef GetEventDispatcherTarget() {
  static char dispatcher;
  return reinterpret_cast<EventTargetRef>(&dispatcher);
}

namespace {

// Zero types or a null list matches every event.
bool TypeListed(EventRef event, ItemCount numTypes, const EventTypeSpec *list) {
  if (numTypes == 0 || list == nullptr) return true;
  for (ItemCount i = 0; i < numTypes; ++i)
    if (list[i].eventClass == event->eventClass && list[i].eventKind == event->kind) return true;
  return false;
}

// The first queued event of the listed types, highest priority first; taken out of the queue when pull.
EventRef FindQueuedEvent(ItemCount numTypes, const EventTypeSpec *list, bool pull) {
  std::lock_guard guard(L().m);
  for (int priority = kEventPriorityHigh; priority >= kEventPriorityLow; --priority) {
    auto &queue = L().queue[priority];
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      EventRef event = *it;
      if (!TypeListed(event, numTypes, list)) continue;
      if (pull) {
        // The function returns right after the erase, so the invalidated iterator is never used
        // again.
        queue.erase(it);
        event->queued = false;
      }
      return event;
    }
  }
  return nullptr;
}

}  // namespace

// Polls every kPollSlice instead of waiting on cv, so wakePending plays no part here. A negative
// time-out waits forever, and 0 makes a single pass. Off the main thread it returns paramErr.
OSStatus ReceiveNextEvent(ItemCount inNumTypes, const EventTypeSpec *inList, EventTimeout inTimeout,
                          Boolean inPullEvent, EventRef *outEvent) {
  if (outEvent != nullptr) *outEvent = nullptr;
  if (!PL_IsMainThread()) return paramErr;
  const bool forever = inTimeout < 0;
  const EventTime deadline = forever ? kNever : Now() + inTimeout;
  for (;;) {
    // Fires due timers but does not dispatch queued events; those are only looked up.
    FireDueTimers();
    PL_EventLoopDriver driver = CurrentDriver();
    if (driver.processOwnEvents) driver.processOwnEvents(driver.userData);
    EventRef event = FindQueuedEvent(inNumTypes, inList, inPullEvent);
    if (event != nullptr) {
      // A pulled event is the caller's (its queue reference passes on); a peeked one stays the queue's.
      if (outEvent != nullptr) *outEvent = event;
      else if (inPullEvent) ReleaseEvent(event);
      return noErr;
    }
    const EventTime now = Now();
    if (!forever && now >= deadline) return eventLoopTimedOutErr;
    // Example: a 0.025 s time-out sleeps 0.010, then 0.010, then 0.005, then times out.
    const EventTime slice = forever ? kPollSlice : std::min(kPollSlice, deadline - now);
    std::this_thread::sleep_for(std::chrono::duration<double>(slice));
  }
}

namespace {
// Listed so that the application can tell that it installed this module's stand-ins.
[[maybe_unused]] const bool kSetEventLoopDriverListed =
    PL_ListStandIn({"PL_SetEventLoopDriver", [] { return bool(CurrentDriver().wake != nullptr); }, [] { PL_SetEventLoopDriver(nullptr); }});
}  // namespace
