// File Manager stand-in, forks: a table of 16-bit fork reference numbers over file descriptors, reads and
// writes with pread/pwrite at a per-fork mark, and the empty resource fork.
#include "platform/core/files.h"
#include "platform/core/files_internal.h"

#include "platform/core/mac_errors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace pl_files {

// ---- Forks ------------------------------------------------------------------------------------------------------

namespace {

// Per-open-path state shared through shared_ptr by the table and by every call in flight; the
// destructor closes the descriptor, so an early return from FSOpenFork after the open, or the last
// holder letting go after FSCloseFork, releases it.
struct Fork {
  int fd = -1;  // -1 for a resource fork, which is always empty
  bool resource = false;
  bool canRead = false;
  bool canWrite = false;
  bool exclusiveWrite = false;
  SInt8 permissions = 0;
  // Device and inode name the file for the writer-conflict scan in FSOpenFork and for
  // OpenForkFlags, independent of the path used to open it.
  dev_t device = 0;
  ino_t inode = 0;
  FSRef ref{};
  // Guards mark only; reads and writes take it just to compute the start position and again to
  // store the new mark.
  std::mutex markLock;
  SInt64 mark = 0;
  ~Fork() {
    if (fd >= 0) close(fd);
  }
};

// Reference numbers run from 1 to this value, so each one is a positive 16-bit number and index 0
// of the table is never handed out.
constexpr int kMaxForks = 32767;

struct ForkTable {
  std::mutex lock;
  // Indexed by reference number, grown as numbers are handed out: a whole table of 32768 entries costs every
  // process that opens one fork half a megabyte to fault in and to scan on every open.
  std::vector<std::shared_ptr<Fork>> forks = std::vector<std::shared_ptr<Fork>>(1);
  // The last number handed out; the search for a free slot starts just after it, so a closed
  // number is not reused at once.
  int lastRefNum = 0;
};

// Allocated once and never deleted, so the table outlives static destruction and later calls still
// find it.
ForkTable &Forks() {
  static ForkTable *table = new ForkTable;
  return *table;
}

// Returns a copy of the shared_ptr under the table lock, so the fork stays alive for the caller
// even if another thread closes that number meanwhile; zero, negative and never-grown numbers give
// null.
std::shared_ptr<Fork> GetFork(FSIORefNum refNum) {
  if (refNum <= 0) return nullptr;
  ForkTable &t = Forks();
  std::lock_guard<std::mutex> hold(t.lock);
  return size_t(refNum) < t.forks.size() ? t.forks[size_t(refNum)] : nullptr;
}

}  // namespace

// Node flags for forks of this object that are open in this process.
UInt16 OpenForkFlags(const struct stat &st) {
  UInt16 flags = 0;
  ForkTable &t = Forks();
  std::lock_guard<std::mutex> hold(t.lock);
  // Linear scan under the table lock; any matching open fork sets the fork-open bit plus the data
  // or resource bit.
  for (const auto &f : t.forks) {
    if (f && f->device == st.st_dev && f->inode == st.st_ino)
      flags |= kFSNodeForkOpenMask | (f->resource ? kFSNodeResOpenMask : kFSNodeDataOpenMask);
  }
  return flags;
}

// A negative budget means writes are unlimited; otherwise PL_TakeWriteBudget draws from it.
std::atomic<SInt64> gWriteBudget{-1};
// Microseconds slept before each write takes its budget; 0 means no delay.
std::atomic<UInt32> gWriteDelay{0};

namespace {

// The resource fork has no descriptor and is always size 0; -1 means fstat failed with errno set.
SInt64 ForkSize(const Fork &f) {
  if (f.fd < 0) return 0;
  struct stat st;
  return fstat(f.fd, &st) == 0 ? SInt64(st.st_size) : -1;
}

// The absolute position that a mode and offset name; caller holds the mark lock.
OSErr PositionFor(const Fork &f, UInt16 positionMode, SInt64 offset, SInt64 *position) {
  // The low two bits pick the base; the unnamed case counts from the mark. With a mark of 100 and
  // offset -20 the result is 80; from an end of 500 with offset -10 it is 490.
  switch (positionMode & 3) {
    case fsAtMark:
      *position = f.mark;
      break;
    case fsFromStart:
      *position = offset;
      break;
    case fsFromLEOF: {
      SInt64 size = ForkSize(f);
      if (size < 0) return PL_OSStatusFromErrno(errno);
      *position = size + offset;
      break;
    }
    default:
      *position = f.mark + offset;
      break;
  }
  // A position past the end is allowed here; only negative results are refused.
  return *position < 0 ? posErr : noErr;
}

}  // namespace

}  // namespace pl_files

using namespace pl_files;

// ---- Forks ----------------------------------------------------------------------------------------------------------

OSErr FSGetDataForkName(HFSUniStr255 *dataForkName) {
  if (dataForkName == nullptr) return paramErr;
  // The data fork has the empty name, which ForkKind also reads as the data fork.
  dataForkName->length = 0;
  return noErr;
}

OSErr FSGetResourceForkName(HFSUniStr255 *resourceForkName) {
  if (resourceForkName == nullptr) return paramErr;
  SetName(kResourceForkName, resourceForkName);
  return noErr;
}

namespace {

// 0 data fork, 1 resource fork, -1 another named fork.
int ForkKind(UniCharCount length, const UniChar *name) {
  // A zero length means the data fork whatever name points to.
  if (length == 0) return 0;
  if (name == nullptr) return -1;
  std::string utf8;
  if (PL_UTF8FromUniChars(name, length, &utf8) != noErr) return -1;
  // The name is compared as UTF-8 with kResourceForkName; a conversion failure counts as an
  // unknown fork.
  return utf8 == kResourceForkName ? 1 : -1;
}

}  // namespace

OSErr FSCreateFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName) {
  Object obj;
  OSErr err = Resolve(ref, &obj);
  if (err != noErr) return err;
  if (S_ISDIR(obj.st.st_mode)) return notAFileErr;
  // Linux files hold no other named forks.
  return ForkKind(forkNameLength, forkName) >= 0 ? errFSForkExists : paramErr;
}

OSErr FSIterateForks(const FSRef *ref, CatPositionRec *forkIterator, HFSUniStr255 *forkName, SInt64 *forkSize,
                     UInt64 *forkPhysicalSize) {
  if (forkIterator == nullptr) return paramErr;
  Object obj;
  OSErr err = Resolve(ref, &obj);
  if (err != noErr) return err;
  // The first call with initialize 0 resets priv[0]; priv[0] then records whether the single data
  // fork was already reported.
  if (forkIterator->initialize == 0) {
    forkIterator->initialize = 1;
    forkIterator->priv[0] = 0;
  }
  // Directories have no forks, and a file has only its data fork, so the second call ends the
  // iteration.
  if (S_ISDIR(obj.st.st_mode) || forkIterator->priv[0] != 0) return errFSNoMoreItems;
  forkIterator->priv[0] = 1;
  if (forkName) forkName->length = 0;
  if (forkSize) *forkSize = SInt64(obj.st.st_size);
  // st_blocks counts 512-byte units, so a file using 8 blocks reports 4096 physical bytes.
  if (forkPhysicalSize) *forkPhysicalSize = UInt64(obj.st.st_blocks) * 512u;
  return noErr;
}

OSErr FSOpenFork(const FSRef *ref, UniCharCount forkNameLength, const UniChar *forkName, SInt8 permissions,
                 FSIORefNum *forkRefNum) {
  if (forkRefNum == nullptr) return paramErr;
  // Only the modes from fsCurPerm through fsRdWrShPerm are accepted.
  if (permissions < fsCurPerm || permissions > fsRdWrShPerm) return paramErr;
  Object obj;
  OSErr err = Resolve(ref, &obj);
  if (err != noErr) return err;
  if (S_ISDIR(obj.st.st_mode)) return notAFileErr;
  if (!S_ISREG(obj.st.st_mode)) return paramErr;
  const int kind = ForkKind(forkNameLength, forkName);
  if (kind < 0) return errFSForkNotFound;

  auto fork = std::make_shared<Fork>();
  fork->resource = kind == 1;
  fork->device = obj.st.st_dev;
  fork->inode = obj.st.st_ino;
  FillRef(obj.path, obj.st, &fork->ref);
  // fsCurPerm is left out here: it decides below whether it writes, by what the open or access
  // check allows.
  bool wantWrite = permissions == fsWrPerm || permissions == fsRdWrPerm || permissions == fsRdWrShPerm;
  if (wantWrite && IsImmutable(obj)) return fLckdErr;
  if (fork->resource) {
    // Nothing to open: check only that the file may be read and, when asked, written.
    bool writable = faccessat(AT_FDCWD, obj.path.c_str(), W_OK, AT_EACCESS) == 0;
    if (wantWrite && !writable) return PL_OSStatusFromErrno(errno);
    // fsCurPerm writes to the resource fork only when the file itself is writable.
    if (permissions == fsCurPerm) wantWrite = writable;
    if (permissions != fsWrPerm && faccessat(AT_FDCWD, obj.path.c_str(), R_OK, AT_EACCESS) != 0)
      return PL_OSStatusFromErrno(errno);
  } else {
    int flags = O_CLOEXEC | O_NOFOLLOW;
    int fd = -1;
    // fsCurPerm tries read-write first and drops to read-only when that open fails.
    if (permissions == fsCurPerm) {
      fd = open(obj.path.c_str(), flags | O_RDWR);
      wantWrite = fd >= 0;
      if (fd < 0) fd = open(obj.path.c_str(), flags | O_RDONLY);
    } else if (permissions == fsRdPerm) {
      fd = open(obj.path.c_str(), flags | O_RDONLY);
    } else if (permissions == fsWrPerm) {
      fd = open(obj.path.c_str(), flags | O_WRONLY);
    } else {
      fd = open(obj.path.c_str(), flags | O_RDWR);
    }
    if (fd < 0) return PL_OSStatusFromErrno(errno);
    fork->fd = fd;
    // The file may have been replaced between the lookup and the open.
    struct stat st;
    // Returning here drops the only reference, so the Fork destructor closes fd.
    if (fstat(fd, &st) != 0 || st.st_dev != obj.st.st_dev || st.st_ino != obj.st.st_ino) return fnfErr;
  }
  fork->canWrite = wantWrite;
  fork->canRead = permissions != fsWrPerm;
  // Only fsRdWrShPerm writers may share a fork with other shared writers; every other writing mode
  // excludes any other writer.
  fork->exclusiveWrite = wantWrite && permissions != fsRdWrShPerm;
  // The recorded mode is what the fork can really do: fsCurPerm becomes fsRdWrPerm when it writes,
  // and any non-writing open is recorded as fsRdPerm.
  fork->permissions = wantWrite ? (permissions == fsCurPerm ? SInt8(fsRdWrPerm) : permissions) : SInt8(fsRdPerm);

  ForkTable &t = Forks();
  std::lock_guard<std::mutex> hold(t.lock);
  if (wantWrite) {
    // Conflicts are per fork: a data-fork writer does not block a resource-fork writer of the same
    // file.
    for (const auto &f : t.forks) {
      if (f && f->device == fork->device && f->inode == fork->inode && f->resource == fork->resource &&
          f->canWrite && (f->exclusiveWrite || fork->exclusiveWrite)) {
        // Explicit write modes fail on a conflict; only fsCurPerm falls back to reading.
        if (permissions != fsCurPerm) return opWrErr;
        // "Whatever is allowed": another path writes, so this one reads.
        fork->canWrite = fork->exclusiveWrite = false;
        fork->permissions = fsRdPerm;
        break;
      }
    }
  }
  for (int step = 1; step <= kMaxForks; ++step) {
    // Numbers wrap from kMaxForks back to 1: with lastRefNum 32767 the first candidate is 1, with
    // lastRefNum 5 it is 6.
    int refNum = (t.lastRefNum + step - 1) % kMaxForks + 1;
    if (size_t(refNum) >= t.forks.size()) {
      try {
        // The table at least doubles, capped at 32768 entries: from size 1, number 1 grows it to
        // 2, then number 2 grows it to 4.
        t.forks.resize(std::min(size_t(kMaxForks) + 1, std::max(size_t(refNum) + 1, t.forks.size() * 2)));
      } catch (const std::bad_alloc &) {
        return memFullErr;
      }
    }
    if (!t.forks[refNum]) {
      t.forks[refNum] = fork;
      t.lastRefNum = refNum;
      *forkRefNum = FSIORefNum(refNum);
      return noErr;
    }
  }
  // All 32767 numbers are in use.
  return tmfoErr;
}

OSErr FSReadFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
                 void *buffer, ByteCount *actualCount) {
  // Cleared first so every early error reports zero bytes moved.
  if (actualCount) *actualCount = 0;
  std::shared_ptr<Fork> fork = GetFork(forkRefNum);
  if (!fork) return rfNumErr;
  if (!fork->canRead) return permErr;
  if (buffer == nullptr && requestCount > 0) return paramErr;
  SInt64 position = 0;
  {
    std::lock_guard<std::mutex> hold(fork->markLock);
    OSErr err = PositionFor(*fork, positionMode, positionOffset, &position);
    if (err != noErr) return err;
  }
  // The transfer runs outside the lock, so tasks reading one fork do not wait for each other.
  ByteCount done = 0;
  OSErr err = noErr;
  // The resource fork has no descriptor, so nothing is read and a nonzero request ends as eofErr.
  while (fork->fd >= 0 && done < requestCount) {
    // Each pread asks for at most 1 GiB; a short read just continues from where it stopped.
    size_t chunk = std::min<size_t>(requestCount - done, size_t(1) << 30);
    ssize_t got = pread(fork->fd, static_cast<char *>(buffer) + done, chunk, off_t(position + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      err = PL_OSStatusFromErrno(errno);
      break;
    }
    if (got == 0) break;
    done += ByteCount(got);
  }
  {
    std::lock_guard<std::mutex> hold(fork->markLock);
    // The mark moves by what was read even on error, so a partial read leaves the mark after the
    // last byte delivered.
    fork->mark = position + done;
  }
  if (actualCount) *actualCount = done;
  if (err == noErr && done < requestCount) err = eofErr;
  return err;
}

OSErr FSWriteFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset, ByteCount requestCount,
                  const void *buffer, ByteCount *actualCount) {
  if (actualCount) *actualCount = 0;
  std::shared_ptr<Fork> fork = GetFork(forkRefNum);
  if (!fork) return rfNumErr;
  // Checked before the buffer, so a read-only fork reports wrPermErr even for a null buffer.
  if (!fork->canWrite) return wrPermErr;
  if (buffer == nullptr && requestCount > 0) return paramErr;
  // A Linux file has nowhere to keep resource-fork data.
  if (fork->resource && requestCount > 0) return paramErr;
  SInt64 position = 0;
  {
    std::lock_guard<std::mutex> hold(fork->markLock);
    OSErr err = PositionFor(*fork, positionMode, positionOffset, &position);
    if (err != noErr) return err;
  }
  // The budget may allow fewer bytes than asked; the shortfall is reported as dskFulErr below.
  const ByteCount allowed = PL_TakeWriteBudget(requestCount);
  ByteCount done = 0;
  OSErr err = noErr;
  while (done < allowed) {
    size_t chunk = std::min<size_t>(allowed - done, size_t(1) << 30);
    ssize_t put = pwrite(fork->fd, static_cast<const char *>(buffer) + done, chunk, off_t(position + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      // A quota overrun is reported as a full disk like running out of space.
      err = errno == EDQUOT ? dskFulErr : PL_OSStatusFromErrno(errno);
      break;
    }
    done += ByteCount(put);
  }
  if (err == noErr && done < requestCount) err = dskFulErr;
  {
    std::lock_guard<std::mutex> hold(fork->markLock);
    // Written bytes stay written even on error, and the mark follows them.
    fork->mark = position + done;
  }
  if (actualCount) *actualCount = done;
  return err;
}

OSErr FSGetForkPosition(FSIORefNum forkRefNum, SInt64 *position) {
  if (position == nullptr) return paramErr;
  std::shared_ptr<Fork> fork = GetFork(forkRefNum);
  if (!fork) return rfNumErr;
  std::lock_guard<std::mutex> hold(fork->markLock);
  *position = fork->mark;
  return noErr;
}

OSErr FSSetForkPosition(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset) {
  std::shared_ptr<Fork> fork = GetFork(forkRefNum);
  if (!fork) return rfNumErr;
  std::lock_guard<std::mutex> hold(fork->markLock);
  SInt64 position = 0;
  OSErr err = PositionFor(*fork, positionMode, positionOffset, &position);
  if (err != noErr) return err;
  // Unlike reads and writes, positioning past the end is refused with eofErr and the mark is left
  // unchanged.
  SInt64 size = ForkSize(*fork);
  if (size < 0) return PL_OSStatusFromErrno(errno);
  if (position > size) return eofErr;
  fork->mark = position;
  return noErr;
}

OSErr FSGetForkSize(FSIORefNum forkRefNum, SInt64 *forkSize) {
  if (forkSize == nullptr) return paramErr;
  std::shared_ptr<Fork> fork = GetFork(forkRefNum);
  if (!fork) return rfNumErr;
  SInt64 size = ForkSize(*fork);
  if (size < 0) return PL_OSStatusFromErrno(errno);
  *forkSize = size;
  return noErr;
}

OSErr FSSetForkSize(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset) {
  std::shared_ptr<Fork> fork = GetFork(forkRefNum);
  if (!fork) return rfNumErr;
  if (!fork->canWrite) return wrPermErr;
  std::lock_guard<std::mutex> hold(fork->markLock);
  SInt64 size = 0;
  // The new size is named like a position, so fsFromLEOF with -100 shrinks the fork by 100 bytes.
  OSErr err = PositionFor(*fork, positionMode, positionOffset, &size);
  if (err != noErr) return err;
  if (fork->resource) {
    // The resource fork can only be set to the empty size it already has.
    if (size != 0) return paramErr;
  } else if (ftruncate(fork->fd, off_t(size)) != 0) {
    return errno == EFBIG || errno == EINVAL ? fileBoundsErr : PL_OSStatusFromErrno(errno);
  }
  // A mark beyond the new end is pulled back to it; a growing file leaves the mark alone.
  if (fork->mark > size) fork->mark = size;
  return noErr;
}

OSErr FSFlushFork(FSIORefNum forkRefNum) {
  std::shared_ptr<Fork> fork = GetFork(forkRefNum);
  if (!fork) return rfNumErr;
  // Read-only forks and the resource fork have nothing to flush and succeed.
  if (fork->fd >= 0 && fork->canWrite && fsync(fork->fd) != 0) return PL_OSStatusFromErrno(errno);
  return noErr;
}

OSErr FSCloseFork(FSIORefNum forkRefNum) {
  if (forkRefNum <= 0) return rfNumErr;
  std::shared_ptr<Fork> fork;
  {
    ForkTable &t = Forks();
    std::lock_guard<std::mutex> hold(t.lock);
    // Swapping the slot empty frees the number for reuse while this call keeps the fork until it
    // returns.
    if (size_t(forkRefNum) < t.forks.size()) fork.swap(t.forks[size_t(forkRefNum)]);
  }
  // The descriptor closes when the last reader still inside a transfer lets go of the fork.
  return fork ? noErr : rfNumErr;
}

OSErr FSGetForkCBInfo(FSIORefNum desiredRefNum, FSVolumeRefNum volume, SInt16 *iterator, FSIORefNum *actualRefNum,
                      FSForkInfo *forkInfo, FSRef *ref, HFSUniStr255 *outForkName) {
  // Only lookup by reference number is supported; a volume or iterator makes it fail.
  if (volume != 0 || iterator != nullptr) return paramErr;
  std::shared_ptr<Fork> fork = GetFork(desiredRefNum);
  if (!fork) return rfNumErr;
  if (actualRefNum) *actualRefNum = desiredRefNum;
  if (forkInfo) {
    FSForkInfo info{};
    info.permissions = fork->permissions;
    // The inode is cut to 32 bits.
    info.nodeID = UInt32(fork->inode);
    info.forkID = fork->resource ? 1 : 0;
    {
      std::lock_guard<std::mutex> hold(fork->markLock);
      info.currentPosition = UInt64(fork->mark);
    }
    SInt64 size = ForkSize(*fork);
    // A size that cannot be read is reported as 0, and the physical size is the logical size.
    info.logicalEOF = info.physicalEOF = size < 0 ? 0 : UInt64(size);
    *forkInfo = info;
  }
  if (ref) *ref = fork->ref;
  if (outForkName) {
    if (fork->resource) FSGetResourceForkName(outForkName);
    else FSGetDataForkName(outForkName);
  }
  return noErr;
}

OSErr PBReadForkSync(FSForkIOParam *pb) {
  if (pb == nullptr) return paramErr;
  pb->ioResult = FSReadFork(pb->forkRefNum, pb->positionMode, pb->positionOffset, pb->requestCount, pb->buffer,
                            &pb->actualCount);
  // After the call, positionOffset holds the fork's mark even when the read failed, as long as the
  // fork is still open.
  if (std::shared_ptr<Fork> fork = GetFork(pb->forkRefNum)) {
    std::lock_guard<std::mutex> hold(fork->markLock);
    pb->positionOffset = fork->mark;
  }
  return pb->ioResult;
}

OSErr PBWriteForkSync(FSForkIOParam *pb) {
  if (pb == nullptr) return paramErr;
  pb->ioResult = FSWriteFork(pb->forkRefNum, pb->positionMode, pb->positionOffset, pb->requestCount, pb->buffer,
                             &pb->actualCount);
  // Same as PBReadForkSync: positionOffset returns the mark after the write.
  if (std::shared_ptr<Fork> fork = GetFork(pb->forkRefNum)) {
    std::lock_guard<std::mutex> hold(fork->markLock);
    pb->positionOffset = fork->mark;
  }
  return pb->ioResult;
}

OSErr PBOpenForkSync(FSForkIOParam *pb) {
  if (pb == nullptr) return paramErr;
  pb->ioResult = FSOpenFork(pb->ref, pb->forkNameLength, pb->forkName, pb->permissions, &pb->forkRefNum);
  return pb->ioResult;
}

OSErr PBCloseForkSync(FSForkIOParam *pb) {
  if (pb == nullptr) return paramErr;
  pb->ioResult = FSCloseFork(pb->forkRefNum);
  return pb->ioResult;
}

ByteCount PL_TakeWriteBudget(ByteCount wanted) {
  // The delay applies to every write, including those with no budget limit.
  if (const UInt32 delay = gWriteDelay.load(); delay != 0)
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
  SInt64 budget = gWriteBudget.load();
  // compare_exchange_weak reloads budget on failure and the loop tries again; take never exceeds
  // budget, so it never goes below 0. With 100 left and 300 wanted, 100 is taken, the budget
  // becomes 0 and the caller writes 100 bytes.
  while (budget >= 0) {
    SInt64 take = std::min<SInt64>(budget, SInt64(wanted));
    if (gWriteBudget.compare_exchange_weak(budget, budget - take)) return ByteCount(take);
  }
  // A negative budget never enters the loop, so all wanted bytes are allowed.
  return wanted;
}

namespace {

// Pieces of the buffered road of PL_CopyForkBytes: small enough that a piece read into the buffer is still in
// the processor's cache when it is written out (a whole megabyte is not, and costs three passes through
// memory instead of one).
constexpr size_t kCopyPieceBytes = 128 * 1024;

}  // namespace

OSErr PL_CopyForkBytes(FSIORefNum sourceFork, SInt64 sourcePosition, FSIORefNum targetFork, SInt64 targetPosition,
                       ByteCount requestCount, void *buffer, ByteCount bufferSize, ByteCount *actualCount) {
  if (actualCount) *actualCount = 0;
  std::shared_ptr<Fork> source = GetFork(sourceFork), target = GetFork(targetFork);
  if (!source || !target) return rfNumErr;
  if (!source->canRead) return permErr;
  if (!target->canWrite) return wrPermErr;
  // Both positions are checked after the fork checks, so a bad number or permission wins over a
  // bad position.
  if (target->resource && requestCount > 0) return paramErr;
  if (sourcePosition < 0 || targetPosition < 0) return posErr;
  // The budget is taken once for the whole copy, covering both the kernel path and the buffered
  // path.
  const ByteCount allowed = PL_TakeWriteBudget(requestCount);
  ByteCount done = 0;
  OSErr err = noErr;
  // In the kernel while it takes the bytes. A refusal (another file system, none of its own, any failure)
  // or a count of 0 leaves the rest to the buffered road, which also finds the source's true end.
  while (source->fd >= 0 && done < allowed) {
    // Separate offset copies for copy_file_range so it never moves either descriptor's own file
    // offset; recomputed from done each pass.
    loff_t in = loff_t(sourcePosition + SInt64(done)), out = loff_t(targetPosition + SInt64(done));
    const ssize_t moved =
        copy_file_range(source->fd, &in, target->fd, &out, std::min<size_t>(allowed - done, size_t(1) << 30), 0);
    if (moved > 0) {
      done += ByteCount(moved);
      continue;
    }
    if (moved < 0 && errno == EINTR) continue;
    break;
  }
  std::unique_ptr<char[]> own;
  char *room = static_cast<char *>(buffer);
  // The caller's buffer is used but never in pieces larger than kCopyPieceBytes.
  size_t piece = std::min<size_t>(bufferSize, kCopyPieceBytes);
  // The copy uses its own buffer only when bytes remain and the caller gave no usable buffer; if
  // that allocation fails, the copy stops with memFullErr.
  if (source->fd >= 0 && done < allowed && (room == nullptr || piece == 0)) {
    own.reset(new (std::nothrow) char[kCopyPieceBytes]);
    if (!own) err = memFullErr;
    room = own.get();
    piece = kCopyPieceBytes;
  }
  // A resource-fork source has no data, so it counts as already at its end.
  bool ended = source->fd < 0;
  while (err == noErr && !ended && done < allowed) {
    const ssize_t got =
        pread(source->fd, room, std::min<size_t>(allowed - done, piece), off_t(sourcePosition + SInt64(done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      err = PL_OSStatusFromErrno(errno);
      break;
    }
    // End of the source file: the copy stops with eofErr if bytes are still owed.
    if (got == 0) {
      ended = true;
      break;
    }
    size_t put = 0;
    while (put < size_t(got)) {
      const ssize_t wrote =
          pwrite(target->fd, room + put, size_t(got) - put, off_t(targetPosition + SInt64(done + put)));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        err = errno == EDQUOT ? dskFulErr : PL_OSStatusFromErrno(errno);
        break;
      }
      put += size_t(wrote);
    }
    // Only bytes that reached the target count, so after a failed write done stays exact.
    done += put;
  }
  // A shortfall is eofErr when the source ended and dskFulErr when the write budget ran out.
  if (err == noErr && done < requestCount) err = ended ? eofErr : dskFulErr;
  {
    std::lock_guard<std::mutex> hold(source->markLock);
    // Both marks move past the bytes copied, as a read of the source and a write of the target
    // would have left them.
    source->mark = sourcePosition + SInt64(done);
  }
  {
    std::lock_guard<std::mutex> hold(target->markLock);
    target->mark = targetPosition + SInt64(done);
  }
  if (actualCount) *actualCount = done;
  return err;
}

