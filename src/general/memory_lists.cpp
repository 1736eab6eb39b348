// Memory blocks, handles, the scratch allocator and singly linked lists.
//
// Element links and callers' pointers are read and written with memcpy: a list element is any record
// whose first field is a pointer to its own type, so the code only knows that field as raw bytes.
#include "general/memory_lists.h"

#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"

#include <cstdlib>
#include <cstring>

namespace {

// Reads a pointer stored at any address as raw bytes, whatever that address's alignment or
// declared type; StorePtr below writes one the same way.
void *LoadPtr(const void *slot) {
  void *p;
  std::memcpy(&p, slot, sizeof p);
  return p;
}

void StorePtr(void *slot, void *p) { std::memcpy(slot, &p, sizeof p); }

// An element's link is its first pointer-sized bytes, so the next element is read straight from
// the element's own address.
void *NextOf(const void *element) { return LoadPtr(element); }
void SetNext(void *element, void *next) { StorePtr(element, next); }

// A standard-allocator block; size 0 still gets a unique block so that NULL always means failure.
void *AllocBlock(size_t size, bool clear) {
  // When PL_AllocationShouldFail reports true, the request is refused just as a failed malloc
  // would be, so callers take their memFullErr paths.
  if (PL_AllocationShouldFail()) return nullptr;
  size_t n = size == 0 ? 1 : size;
  void *p = clear ? std::calloc(1, n) : std::malloc(n);
  PL_AdviseLargeBlock(p, n);
  return p;
}

void *ReallocBlock(void *p, size_t size) {
  if (PL_AllocationShouldFail()) return nullptr;
  // As in AllocBlock, a zero size becomes one byte, so NULL means only a failed grow; the old
  // block then stays allocated and unchanged, as realloc leaves it.
  return std::realloc(p, size == 0 ? 1 : size);
}

// Rounds a scratch request up to 16 bytes; false when that does not fit the scratch's 32-bit counters.
bool RoundScratchSize(size_t size, SInt32 *rounded) {
  // Requests above this limit are refused so the rounded size still fits an SInt32. For example, 1
  // rounds to 16, 16 stays 16, 17 becomes 32 and 0 stays 0.
  if (size > size_t(0x7FFFFFF0)) return false;
  *rounded = SInt32((size + 15) & ~size_t(15));
  return true;
}

bool ScratchIsServable(const GL_ScratchMem *s) {
  // A scratch area can serve only when it has memory and its position lies between 0 and its size;
  // anything else sends the request to the heap.
  return s != nullptr && s->ptr != nullptr && s->pos >= 0 && s->size >= s->pos;
}

}  // namespace

// ---- Memory ----

OSStatus GL_NewPtrClear(size_t size, GL_PtrAddress newPtr) {
  // The slot always receives the result, NULL on failure, so the caller's pointer is never left
  // holding an older value.
  if (newPtr.slot == nullptr) return paramErr;
  void *p = AllocBlock(size, true);
  StorePtr(newPtr.slot, p);
  return p ? noErr : memFullErr;
}

OSStatus GL_NewPtr(size_t size, GL_PtrAddress newPtr) {
  if (newPtr.slot == nullptr) return paramErr;
  void *p = AllocBlock(size, false);
  StorePtr(newPtr.slot, p);
  return p ? noErr : memFullErr;
}

// Grows only: a new size at or below oldSize returns noErr and leaves the block as it is. Bytes
// from oldSize up are zeroed, so oldSize must be the block's real size. For example, old 10 and
// new 16 reallocs to 16 and clears bytes 10 to 15. An empty slot gets a new cleared block of
// newSize.
OSStatus GL_SetPtrSizeClear(size_t oldSize, size_t newSize, GL_PtrAddress p) {
  if (p.slot == nullptr) return paramErr;
  void *block = LoadPtr(p.slot);
  if (block == nullptr) return GL_NewPtrClear(newSize, p);
  if (newSize <= oldSize) return noErr;
  void *grown = ReallocBlock(block, newSize);
  // A failed grow keeps the caller's block and its bytes.
  if (grown == nullptr) return memFullErr;
  std::memset(static_cast<char *>(grown) + oldSize, 0, newSize - oldSize);
  StorePtr(p.slot, grown);
  return noErr;
}

OSStatus GL_DisposePtr(GL_PtrAddress pointer) {
  // A NULL address is accepted. The slot is set to NULL after the free, so a second call only
  // frees NULL, which free ignores.
  if (pointer.slot == nullptr) return noErr;
  std::free(LoadPtr(pointer.slot));
  StorePtr(pointer.slot, nullptr);
  return noErr;
}

// A NULL source or address does nothing and returns noErr. An empty slot gets a new cleared block
// of `size`. A block already in the slot is written as it is, so it must hold at least `size`
// bytes.
OSStatus GL_CopyPtr(const void *ptr, size_t size, GL_PtrAddress copyPtr) {
  if (ptr == nullptr || copyPtr.slot == nullptr) return noErr;
  if (LoadPtr(copyPtr.slot) == nullptr) {
    OSStatus err = GL_NewPtrClear(size, copyPtr);
    if (err != noErr) return err;
  }
  if (size > 0) std::memmove(LoadPtr(copyPtr.slot), ptr, size);
  return noErr;
}

OSStatus GL_ClearBytes(void *ptr, size_t numBytes) {
  if (ptr != nullptr && numBytes > 0) std::memset(ptr, 0, numBytes);
  return noErr;
}

void GL_SetBytes(void *ptr, size_t numBytes, UInt8 c) {
  if (ptr != nullptr && numBytes > 0) std::memset(ptr, c, numBytes);
}

Boolean GL_EqualBytes(const void *addr1, const void *addr2, size_t numBytes) {
  // Zero bytes, or both addresses the same (both NULL included), compare equal before either
  // address is read; one NULL address alone compares unequal.
  if (numBytes == 0 || addr1 == addr2) return true;
  if (addr1 == nullptr || addr2 == nullptr) return false;
  return std::memcmp(addr1, addr2, numBytes) == 0;
}

Boolean GL_AreBytesClear(const void *p, size_t numBytes) {
  const UInt8 *bytes = static_cast<const UInt8 *>(p);
  for (size_t i = 0; i < numBytes; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// Copies size1 bytes of *ptr1 into *ptr2 at `offset`, growing *ptr2 from its size2 bytes when they
// do not reach. For example, size2 10, offset 8 and size1 4 need 12 bytes: the block grows to 12,
// bytes 10 and 11 are zeroed and then bytes 8 to 11 are written. An empty or zero-size source does
// nothing.
OSStatus GL_PtrAndPtr(GL_PtrAddress ptr1, size_t size1, GL_PtrAddress ptr2, size_t size2, size_t offset,
                      Boolean disposing) {
  if (ptr1.slot == nullptr || size1 == 0) return noErr;
  void *source = LoadPtr(ptr1.slot);
  if (source == nullptr) return noErr;
  if (ptr2.slot == nullptr) return paramErr;
  // Refuses an offset whose sum with size1 would wrap past SIZE_MAX.
  if (offset > SIZE_MAX - size1) return paramErr;
  size_t needed = offset + size1;
  if (needed > size2 || LoadPtr(ptr2.slot) == nullptr) {
    OSStatus err = GL_SetPtrSizeClear(size2, needed, ptr2);
    if (err != noErr) return err;
  }
  // The bytes go where the caller asked, at `offset`, which the grow above made room for.
  std::memmove(static_cast<char *>(LoadPtr(ptr2.slot)) + offset, source, size1);
  // The source is disposed only after its bytes have been copied, so `disposing` hands its
  // contents over to *ptr2.
  if (disposing) return GL_DisposePtr(ptr1);
  return noErr;
}

void GL_DisposeHandle(Handle *hdlAddr) {
  if (hdlAddr == nullptr || *hdlAddr == nullptr) return;
  // There are no resource maps here that could still own a handle marked as a resource, so every handle
  // is simply disposed.
  if (HGetState(*hdlAddr) & kHandleIsResourceMask) HClrRBit(*hdlAddr);
  DisposeHandle(*hdlAddr);
  *hdlAddr = nullptr;
}

// The slot is given h first because HandToHand replaces the handle at that address with a new
// copy. When the copy fails, the slot is cleared so the caller does not hold the original as if it
// were the copy.
OSStatus GL_CopyHandle(Handle h, Handle *copyHandle) {
  if (copyHandle == nullptr) return paramErr;
  *copyHandle = h;
  if (h == nullptr) return noErr;
  OSStatus err = HandToHand(copyHandle);
  if (err != noErr) *copyHandle = nullptr;
  return err;
}

OSStatus GL_HandAndHand(Handle *hand1, Handle hand2, Boolean disposing) {
  if (hand1 == nullptr) return paramErr;
  OSStatus err = HandAndHand(*hand1, hand2);
  if (err == noErr && disposing) GL_DisposeHandle(hand1);
  return err;
}

// The slot is cleared first, so every early return leaves it NULL. The handle's bytes go into a
// new pointer block, and the handle is disposed only after the copy succeeded.
OSStatus GL_HdlToPtr(Handle *handle, GL_PtrAddress ptr, Boolean disposing) {
  if (handle == nullptr || ptr.slot == nullptr) return paramErr;
  StorePtr(ptr.slot, nullptr);
  if (*handle == nullptr) return noErr;
  Size size = GetHandleSize(*handle);
  OSStatus err = MemError();
  if (err != noErr) return err;
  err = GL_NewPtr(size_t(size), ptr);
  if (err != noErr) return err;
  if (size > 0) std::memcpy(LoadPtr(ptr.slot), **handle, size_t(size));
  if (disposing) GL_DisposeHandle(handle);
  return noErr;
}

OSStatus GL_ConvertPtrToHandle(GL_PtrAddress p, size_t size, Handle *h, Boolean disposing) {
  if (p.slot == nullptr || h == nullptr) return paramErr;
  // A size above the largest positive 32-bit count is refused before it is narrowed to Size.
  if (size > size_t(0x7FFFFFFF)) return memFullErr;
  OSStatus err = PtrToHand(LoadPtr(p.slot), h, Size(size));
  if (err == noErr && disposing) GL_DisposePtr(p);
  return err;
}

// Two NULL handles compare unequal, as does any pair whose size cannot be read; only same-sized
// handles get their bytes compared.
Boolean GL_EqualHandles(Handle handle1, Handle handle2) {
  if (handle1 == nullptr || handle2 == nullptr) return false;
  Size size1 = GetHandleSize(handle1);
  if (MemError() != noErr) return false;
  Size size2 = GetHandleSize(handle2);
  if (MemError() != noErr) return false;
  if (size1 != size2) return false;
  return GL_EqualBytes(*handle1, *handle2, size_t(size1));
}

// The handle must be valid. The size error from MemError is returned, and nothing is cleared when
// it is set.
OSStatus GL_ClearHandle(Handle handle) {
  Size size = GetHandleSize(handle);
  OSStatus err = MemError();
  if (err == noErr && size > 0) std::memset(*handle, 0, size_t(size));
  return err;
}

// ---- Scratch allocator ----

void *GL_AllocateFromScratch(GL_ScratchMem *scratchMem, size_t size, Boolean *allocated, Boolean clear) {
  SInt32 rounded = 0;
  // The free space must be strictly larger than the rounded size. For example, with size 128 and
  // pos 96, a 20-byte request rounds to 32; 32 bytes are left, which is not more than 32, so the
  // request goes to the heap.
  bool fits = RoundScratchSize(size, &rounded) && ScratchIsServable(scratchMem) &&
              scratchMem->size - scratchMem->pos > rounded;
  if (!fits) {
    // The fallback records memFullErr in the scratch area and sets *allocated to true, which tells
    // GL_DeAllocateFromScratch to free the block with free instead of moving the position back.
    if (scratchMem != nullptr) scratchMem->error = memFullErr;
    if (allocated != nullptr) *allocated = true;
    return AllocBlock(size, clear);
  }
  char *p = scratchMem->ptr + scratchMem->pos;
  // Only the requested bytes are cleared, not the padding up to the rounded size.
  if (clear) std::memset(p, 0, size);
  scratchMem->pos += rounded;
  if (allocated != nullptr) *allocated = false;
  return p;
}

// Takes the same size and `allocated` flag that the allocation returned. Scratch blocks go back by
// moving the position down by the rounded size, so releases made in the reverse order of
// allocation return the area to where it was; the position never goes below 0.
void GL_DeAllocateFromScratch(GL_ScratchMem *scratchMem, size_t size, Boolean allocated, void *ptr) {
  if (allocated) {
    std::free(ptr);
    return;
  }
  SInt32 rounded = 0;
  if (scratchMem == nullptr || !RoundScratchSize(size, &rounded)) return;
  scratchMem->pos = scratchMem->pos >= rounded ? scratchMem->pos - rounded : 0;
}

void *GL_AllocateFromScratch32(GL_ScratchMem *scratchMem, size_t size, Boolean *allocated, Boolean clear) {
  // Counts 4-byte items. An overflowing product saturates to SIZE_MAX, which RoundScratchSize
  // refuses, so the request takes the heap path instead of wrapping to a small size.
  size_t bytes = size > SIZE_MAX / 4 ? SIZE_MAX : size * 4;
  return GL_AllocateFromScratch(scratchMem, bytes, allocated, clear);
}

void GL_DeAllocateFromScratch32(GL_ScratchMem *scratchMem, size_t size, Boolean allocated, void *ptr) {
  size_t bytes = size > SIZE_MAX / 4 ? SIZE_MAX : size * 4;
  GL_DeAllocateFromScratch(scratchMem, bytes, allocated, ptr);
}

// ---- Lists ----

void LL_AddPtr(void *behind, void *newPtr, GL_PtrAddress first) {
  // A NULL element or address does nothing. The first element added to an empty list becomes its
  // head with a NULL link, whatever `behind` says.
  if (newPtr == nullptr || first.slot == nullptr) return;
  void *head = LoadPtr(first.slot);
  if (head == nullptr) {
    SetNext(newPtr, nullptr);
    StorePtr(first.slot, newPtr);
    return;
  }
  // Adding in front points the new element at the old head and makes it the head.
  if (behind == kLL_AddAsFirst) {
    SetNext(newPtr, head);
    StorePtr(first.slot, newPtr);
    return;
  }
  // The walk stops at `behind` or at the last element, so a `behind` that is not in the list
  // appends. For example, in A→B→C with behind B, the result is A→B→N→C; with an unknown behind,
  // it is A→B→C→N.
  void *at = head;
  while (at != behind) {
    void *next = NextOf(at);
    if (next == nullptr) break;
    at = next;
  }
  SetNext(newPtr, NextOf(at));
  SetNext(at, newPtr);
}

OSStatus LL_AddNewPtr(size_t structSize, void *behind, GL_PtrAddress first, GL_PtrAddress newPtr) {
  if (first.slot == nullptr || newPtr.slot == nullptr) return paramErr;
  // The element must at least hold its link.
  if (structSize < sizeof(void *)) structSize = sizeof(void *);
  OSStatus err = GL_NewPtrClear(structSize, newPtr);
  if (err != noErr) return err;
  LL_AddPtr(behind, LoadPtr(newPtr.slot), first);
  return noErr;
}

// The whole record is copied, its old link included; LL_AddPtr then overwrites that link with the
// copy's place in the target list.
OSStatus LL_CopyPtrFromListToList(const void *ptr, size_t structSize, void *behind, GL_PtrAddress first,
                                  GL_PtrAddress copy) {
  if (ptr == nullptr || first.slot == nullptr || copy.slot == nullptr) return paramErr;
  if (structSize < sizeof(void *)) return paramErr;
  OSStatus err = GL_NewPtrClear(structSize, copy);
  if (err != noErr) return err;
  void *element = LoadPtr(copy.slot);
  std::memcpy(element, ptr, structSize);
  LL_AddPtr(behind, element, first);
  return noErr;
}

// Only unlinks: the element is not freed and its own link is left as it was. An element that is
// not in the list leaves the list unchanged.
void LL_RemovePtr(void *remove, GL_PtrAddress first) {
  if (remove == nullptr || first.slot == nullptr) return;
  void *head = LoadPtr(first.slot);
  if (head == nullptr) return;
  if (head == remove) {
    StorePtr(first.slot, NextOf(remove));
    return;
  }
  void *prev = LL_GetPrevPtr(head, remove);
  if (prev != nullptr) SetNext(prev, NextOf(remove));
}

// Unlinks the element, frees it and clears the caller's pointer to it.
void LL_DeletePtr(GL_PtrAddress first, GL_PtrAddress remove) {
  if (remove.slot == nullptr) return;
  void *element = LoadPtr(remove.slot);
  if (element == nullptr) return;
  LL_RemovePtr(element, first);
  std::free(element);
  StorePtr(remove.slot, nullptr);
}

// Finds the last element, unlinks it through LL_RemovePtr (which also handles a one-element list
// by clearing the head) and frees it.
void LL_DeleteLastPtr(GL_PtrAddress first) {
  if (first.slot == nullptr) return;
  void *last = LL_GetLastPtr(LoadPtr(first.slot));
  if (last == nullptr) return;
  LL_RemovePtr(last, first);
  std::free(last);
}

// Returns NULL when the list is empty, when ptr is the head, or when ptr is not in the list.
void *LL_GetPrevPtr(void *first, const void *ptr) {
  if (first == nullptr || first == ptr) return nullptr;
  for (void *at = first; at != nullptr; at = NextOf(at))
    if (NextOf(at) == ptr) return at;
  return nullptr;
}

void *LL_GetLastPtr(void *first) {
  if (first == nullptr) return nullptr;
  void *at = first;
  while (NextOf(at) != nullptr) at = NextOf(at);
  return at;
}

// Compares the SInt32 stored `offset` bytes into each element with `id` and returns the first
// match, or NULL.
void *LL_GetPtrByID(void *first, SInt32 id, size_t offset) {
  for (void *at = first; at != nullptr; at = NextOf(at)) {
    SInt32 value;
    std::memcpy(&value, static_cast<const char *>(at) + offset, sizeof value);
    if (value == id) return at;
  }
  return nullptr;
}

// Indexes start at 1, and any index of 1 or less gives the head. An index past the end gives NULL;
// for example, index 4 in a three-element list is NULL.
void *LL_GetPtrByIndex(void *first, SInt32 index) {
  void *at = first;
  for (SInt32 i = 1; i < index && at != nullptr; ++i) at = NextOf(at);
  return at;
}

// Gives ptr's index counted from 1. A ptr not in the list gives the list's length, and an empty
// list gives 0. For example, in A→B→C, B gives 2 and an absent element gives 3.
SInt32 LL_GetPtrIndex(void *first, const void *ptr) {
  SInt32 index = 0;
  for (void *at = first; at != nullptr; at = NextOf(at)) {
    ++index;
    if (at == ptr) break;
  }
  return index;
}

// Exchanges two elements' places by relinking them, not by copying their data. Nothing happens
// when either element is NULL, when they are the same, or when either is not in the list.
void LL_SwapPointers(void *ptr1, void *ptr2, GL_PtrAddress first) {
  if (ptr1 == nullptr || ptr2 == nullptr || ptr1 == ptr2 || first.slot == nullptr) return;
  void *head = LoadPtr(first.slot);
  if (head == nullptr) return;
  // The link slot that points at each element: the head pointer or the previous element's link.
  void *slot1 = nullptr;
  void *slot2 = nullptr;
  if (head == ptr1) slot1 = first.slot;
  if (head == ptr2) slot2 = first.slot;
  // One pass records, for each element, the slot holding the pointer to it; the walk stops once
  // both slots are known.
  for (void *at = head; at != nullptr && (slot1 == nullptr || slot2 == nullptr); at = NextOf(at)) {
    void *next = NextOf(at);
    if (next == ptr1) slot1 = at;
    if (next == ptr2) slot2 = at;
  }
  if (slot1 == nullptr || slot2 == nullptr) return;
  void *next1 = NextOf(ptr1);
  void *next2 = NextOf(ptr2);
  // Neighbours need their own order of stores or a link would point at itself. For example,
  // swapping B and C in A→B→C→D takes the first branch: A's link becomes C, C points to B and B
  // points to D, giving A→C→B→D.
  if (next1 == ptr2) {
    StorePtr(slot1, ptr2);
    SetNext(ptr2, ptr1);
    SetNext(ptr1, next2);
  } else if (next2 == ptr1) {
    StorePtr(slot2, ptr1);
    SetNext(ptr1, ptr2);
    SetNext(ptr2, next1);
  } else {
    StorePtr(slot1, ptr2);
    StorePtr(slot2, ptr1);
    SetNext(ptr1, next2);
    SetNext(ptr2, next1);
  }
}

// Swaps the element with the head rather than shifting the others along. For example, moving C in
// A→B→C→D gives C→B→A→D.
void LL_MovePtrToFront(GL_PtrAddress first, void *ptr) {
  if (first.slot == nullptr) return;
  LL_SwapPointers(LoadPtr(first.slot), ptr, first);
}

// Likewise swaps the element with the last one. For example, moving A in A→B→C gives C→B→A.
void LL_MovePtrToEnd(GL_PtrAddress first, void *ptr) {
  if (first.slot == nullptr) return;
  LL_SwapPointers(ptr, LL_GetLastPtr(LoadPtr(first.slot)), first);
}

// Frees every element, then clears the head. The data that elements point to is not freed.
void LL_DisposeLinkedList(GL_PtrAddress first) {
  if (first.slot == nullptr) return;
  void *at = LoadPtr(first.slot);
  while (at != nullptr) {
    void *next = NextOf(at);
    std::free(at);
    at = next;
  }
  StorePtr(first.slot, nullptr);
}

// For LL_PtrLE lists, the block each element wraps is freed along with the element.
void LL_DisposePtrLE_List(GL_PtrAddress first) {
  if (first.slot == nullptr) return;
  auto *at = static_cast<LL_PtrLE *>(LoadPtr(first.slot));
  while (at != nullptr) {
    LL_PtrLE *next = at->next;
    std::free(at->ptr);
    std::free(at);
    at = next;
  }
  StorePtr(first.slot, nullptr);
}

// Each element wraps a whole linked list, which is disposed element by element before the wrapper
// itself is freed.
void LL_DisposeListOfLinkedLists(GL_PtrAddress first) {
  if (first.slot == nullptr) return;
  auto *at = static_cast<LL_PtrLE *>(LoadPtr(first.slot));
  while (at != nullptr) {
    LL_PtrLE *next = at->next;
    LL_DisposeLinkedList(&at->ptr);
    std::free(at);
    at = next;
  }
  StorePtr(first.slot, nullptr);
}

// Copies elements of `size` bytes into new blocks in the same order. If an allocation fails, the
// copies made so far stay linked at *copy with a NULL-terminated tail, and the caller owns them.
OSStatus LL_CopyLinkedList(void *first, size_t size, GL_PtrAddress copy) {
  if (copy.slot == nullptr) return noErr;
  StorePtr(copy.slot, nullptr);
  if (first != nullptr && size < sizeof(void *)) return paramErr;
  void *last = copy.slot;
  for (void *at = first; at != nullptr; at = NextOf(at)) {
    void *element = AllocBlock(size, false);
    if (element == nullptr) return memFullErr;
    std::memcpy(element, at, size);
    SetNext(element, nullptr);
    StorePtr(last, element);
    last = element;
  }
  return noErr;
}

// Builds an LL_PtrLE wrapper for each element, recording a size of 0; the wrappers share the
// elements, which are not copied.
OSStatus LL_CopyListPtrs(void *first, GL_PtrAddress copy) {
  if (copy.slot == nullptr) return noErr;
  StorePtr(copy.slot, nullptr);
  void *last = copy.slot;
  for (void *at = first; at != nullptr; at = NextOf(at)) {
    last = LL_AddPtrToEndOfList(at, 0, kLL_CopyPointers, last);
    if (last == nullptr) return memFullErr;
  }
  return noErr;
}

Boolean LL_PtrInPtrList(void *first, const void *ptr) {
  for (auto *at = static_cast<LL_PtrLE *>(first); at != nullptr; at = at->next)
    if (at->ptr == ptr) return true;
  return false;
}

// Without a comparison procedure, only the same address counts as a match.
Boolean LL_PtrInLinkedList(void *first, const void *element, LL_EqualDataProcPtr EqualDataProc) {
  for (void *at = first; at != nullptr; at = NextOf(at)) {
    if (EqualDataProc != nullptr ? EqualDataProc(at, element) : at == element) return true;
  }
  return false;
}

SInt32 LL_PtrListCount(const void *first) {
  SInt32 count = 0;
  for (const void *at = first; at != nullptr; at = NextOf(at)) ++count;
  return count;
}

// Copies each element's first `size` bytes, links included, into one array in list order. An array
// block already present is written as it is, so it must hold count × size bytes. An empty list
// returns noErr and leaves the array untouched.
OSStatus LL_FlattenLinkedList(Boolean disposing, GL_PtrAddress first, size_t size, GL_PtrAddress array) {
  if (first.slot == nullptr || array.slot == nullptr) return paramErr;
  void *head = LoadPtr(first.slot);
  size_t count = size_t(LL_PtrListCount(head));
  if (count == 0) return noErr;
  if (size < sizeof(void *) || size > SIZE_MAX / count) return paramErr;
  if (LoadPtr(array.slot) == nullptr) {
    OSStatus err = GL_NewPtr(count * size, array);
    if (err != noErr) return err;
  }
  char *out = static_cast<char *>(LoadPtr(array.slot));
  for (void *at = head; at != nullptr; at = NextOf(at), out += size) std::memcpy(out, at, size);
  if (disposing) LL_DisposeLinkedList(first);
  return noErr;
}

// Rebuilds a list from numElements records of `size` bytes, giving each a fresh NULL-terminated
// link. On a failed allocation, the elements made so far stay at *first, and the array is kept.
OSStatus LL_UnflattenLinkedList(size_t size, Boolean disposing, GL_PtrAddress array, SInt32 numElements,
                                GL_PtrAddress first) {
  if (array.slot == nullptr || first.slot == nullptr || numElements < 0) return paramErr;
  StorePtr(first.slot, nullptr);
  const char *in = static_cast<const char *>(LoadPtr(array.slot));
  if (numElements == 0 || in == nullptr) return noErr;
  if (size < sizeof(void *)) return paramErr;
  void *last = first.slot;
  for (SInt32 i = 0; i < numElements; ++i, in += size) {
    void *element = AllocBlock(size, false);
    if (element == nullptr) return memFullErr;
    std::memcpy(element, in, size);
    SetNext(element, nullptr);
    StorePtr(last, element);
    last = element;
  }
  if (disposing) GL_DisposePtr(array);
  return noErr;
}

// Keeps the first of each group of equal elements and unlinks the later ones, freeing them when
// `disposing` is set; each element is compared with all those after it.
void LL_RemoveIdenticalElements(void *first, LL_EqualDataProcPtr EqualDataProc, Boolean disposing) {
  for (void *a = first; a != nullptr; a = NextOf(a)) {
    void *prev = a;
    void *b = NextOf(a);
    while (b != nullptr) {
      void *next = NextOf(b);
      bool equal = EqualDataProc != nullptr ? EqualDataProc(a, b) : a == b;
      if (equal) {
        SetNext(prev, next);
        if (disposing) std::free(b);
      } else {
        prev = b;
      }
      b = next;
    }
  }
}

// `last` is the slot that should point at the new element: the list head's address when the list
// is empty, otherwise the current last element. The returned element becomes the next call's
// `last`. In move mode the element itself is relinked, and its old link is overwritten with NULL.
void *LL_AddPtrToEndOfList(void *ptr, size_t size, LL_CopyMode copyMode, void *last) {
  if (ptr == nullptr || last == nullptr) return nullptr;
  void *element = nullptr;
  switch (copyMode) {
    case kLL_MoveData:
      element = ptr;
      break;
    case kLL_CopyPointers: {
      auto *pe = static_cast<LL_PtrLE *>(AllocBlock(sizeof(LL_PtrLE), true));
      if (pe == nullptr) return nullptr;
      pe->ptr = ptr;
      pe->size = size;
      element = pe;
      break;
    }
    case kLL_CopyData:
      if (size < sizeof(void *)) return nullptr;
      element = AllocBlock(size, false);
      if (element == nullptr) return nullptr;
      std::memcpy(element, ptr, size);
      break;
    default:
      return nullptr;
  }
  SetNext(element, nullptr);
  StorePtr(last, element);
  return element;
}

namespace {

// Disposes an output list of a set operation: LL_PtrLE wrappers, copies or moved elements alike.
void DisposeOutput(void *first) { LL_DisposeLinkedList(&first); }

}  // namespace

// Each list 1 element goes to `common` when list 2 has an equal, and to `remaining1` when it does
// not. List 2 elements with no equal in list 1 go to `remaining2`; matched ones appear only
// through their list 1 twin. With no output address at all, nothing is done.
OSStatus LL_IntersectLists(void *first1, void *first2, size_t size, LL_EqualDataProcPtr EqualDataProc,
                           LL_CopyMode copyMode, GL_PtrAddress firstRemaining1, GL_PtrAddress firstCommon,
                           GL_PtrAddress firstRemaining2) {
  if (firstRemaining1.slot == nullptr && firstCommon.slot == nullptr && firstRemaining2.slot == nullptr)
    return noErr;
  if (copyMode != kLL_MoveData && copyMode != kLL_CopyPointers && copyMode != kLL_CopyData) return paramErr;
  if (copyMode == kLL_CopyData && size < sizeof(void *)) return paramErr;

  // Decide every element's side while both lists are intact: moving relinks them.
  SInt32 count1 = LL_PtrListCount(first1);
  SInt32 count2 = LL_PtrListCount(first2);
  Boolean *inOther = nullptr;
  // One flag per element, list 1's first and list 2's after them, in the order the later passes
  // walk.
  if (GL_NewPtrClear(size_t(count1) + size_t(count2), &inOther) != noErr) return memFullErr;
  SInt32 i = 0;
  for (void *at = first1; at != nullptr; at = NextOf(at), ++i)
    inOther[i] = LL_PtrInLinkedList(first2, at, EqualDataProc);
  for (void *at = first2; at != nullptr; at = NextOf(at), ++i)
    inOther[i] = LL_PtrInLinkedList(first1, at, EqualDataProc);

  void *remaining1 = nullptr, *common = nullptr, *remaining2 = nullptr;
  void *last1 = &remaining1, *lastCommon = &common, *last2 = &remaining2;
  OSStatus err = noErr;
  i = 0;
  for (void *at = first1; at != nullptr; ++i) {
    // The link is read before the element is handed on, because in move mode LL_AddPtrToEndOfList
    // rewrites it.
    void *next = NextOf(at);
    void **lastSlot = inOther[i] ? &lastCommon : &last1;
    void *tail = LL_AddPtrToEndOfList(at, size, copyMode, *lastSlot);
    if (tail == nullptr) {
      err = memFullErr;
      break;
    }
    *lastSlot = tail;
    at = next;
  }
  for (void *at = first2; err == noErr && at != nullptr; ++i) {
    void *next = NextOf(at);
    if (!inOther[i]) {
      void *tail = LL_AddPtrToEndOfList(at, size, copyMode, last2);
      if (tail == nullptr) {
        err = memFullErr;
        break;
      }
      last2 = tail;
    } else if (copyMode == kLL_MoveData) {
      // Its twin from list 1 is in the common list; nothing else would ever free it.
      std::free(at);
    }
    at = next;
  }
  GL_DisposePtr(&inOther);
  // Copy modes can only fail before touching the sources: give back what was made. A move cannot fail.
  if (err != noErr) {
    DisposeOutput(remaining1);
    DisposeOutput(common);
    DisposeOutput(remaining2);
    return err;
  }
  // Outputs with no address are disposed. In move mode that frees the moved elements themselves;
  // in pointer mode only the wrappers are freed, and the data stays the caller's.
  if (firstRemaining1.slot != nullptr) StorePtr(firstRemaining1.slot, remaining1);
  else DisposeOutput(remaining1);
  if (firstCommon.slot != nullptr) StorePtr(firstCommon.slot, common);
  else DisposeOutput(common);
  if (firstRemaining2.slot != nullptr) StorePtr(firstRemaining2.slot, remaining2);
  else DisposeOutput(remaining2);
  return noErr;
}

// The result is remaining1, then common, then remaining2. For example, lists A B C and B D give A
// B C D with copies or moves taken from list 1 for B.
OSStatus LL_MergeLists(void *first1, void *first2, size_t size, LL_EqualDataProcPtr EqualDataProc,
                       LL_CopyMode copyMode, GL_PtrAddress first) {
  if (first.slot == nullptr) return paramErr;
  void *remaining1 = nullptr, *common = nullptr, *remaining2 = nullptr;
  OSStatus err =
      LL_IntersectLists(first1, first2, size, EqualDataProc, copyMode, &remaining1, &common, &remaining2);
  if (err != noErr) return err;
  LL_ConcatenateLists(&remaining1, common);
  LL_ConcatenateLists(&remaining1, remaining2);
  StorePtr(first.slot, remaining1);
  return noErr;
}

// Keeps only the list 1 elements that have no equal in list 2; the common and list 2 outputs are
// disposed inside LL_IntersectLists.
OSStatus LL_SubtractLists(void *first1, void *first2, size_t size, LL_EqualDataProcPtr EqualDataProc,
                          LL_CopyMode copyMode, GL_PtrAddress first) {
  if (first.slot == nullptr) return paramErr;
  return LL_IntersectLists(first1, first2, size, EqualDataProc, copyMode, first, nullptr, nullptr);
}

// An empty first list simply takes list 2's head; otherwise list 2 is hung off the last element.
void LL_ConcatenateLists(GL_PtrAddress first1, void *first2) {
  if (first1.slot == nullptr) return;
  void *last = LL_GetLastPtr(LoadPtr(first1.slot));
  if (last == nullptr) StorePtr(first1.slot, first2);
  else SetNext(last, first2);
}

namespace {

// Ends count as inclusive, so [1,3] and [3,5] touch, while [1,3] and [4,5] do not.
bool IntervalsTouch(const LL_IntervalLE *a, const LL_IntervalLE *b) { return a->start <= b->end && a->end >= b->start; }

void MergeInterval(LL_IntervalLE *into, const LL_IntervalLE *from) {
  if (from->start < into->start) into->start = from->start;
  if (from->end > into->end) into->end = from->end;
}

}  // namespace

// Each interval absorbs every later interval it touches and frees it. The intervals that remain
// keep their order.
void LL_ReduceIntervalList(LL_IntervalLE *first) {
  for (LL_IntervalLE *a = first; a != nullptr; a = a->next) {
    LL_IntervalLE *prev = a;
    LL_IntervalLE *b = a->next;
    while (b != nullptr) {
      LL_IntervalLE *next = b->next;
      if (IntervalsTouch(a, b)) {
        MergeInterval(a, b);
        prev->next = next;
        std::free(b);
      } else {
        prev = b;
      }
      b = next;
    }
  }
}

// Alternates bubble-sort swaps by start with merging of touching neighbours until a full pass
// changes nothing. For example, [5,8] [1,3] [2,6] becomes [1,3] [2,6] [5,8] after the first pass,
// then [1,8] after the second, and a third pass finds nothing to change.
void LL_OrderReduceIntervalList(LL_IntervalLE **first) {
  if (first == nullptr) return;
  bool changed = true;
  while (changed) {
    changed = false;
    LL_IntervalLE **slot = first;
    while (*slot != nullptr && (*slot)->next != nullptr) {
      LL_IntervalLE *a = *slot;
      LL_IntervalLE *b = a->next;
      if (b->start < a->start) {
        a->next = b->next;
        b->next = a;
        *slot = b;
        changed = true;
      } else if (IntervalsTouch(a, b)) {
        MergeInterval(a, b);
        a->next = b->next;
        std::free(b);
        changed = true;
        // The slot stays at `a`, so the widened interval is tested against its new neighbour too.
        continue;
      }
      slot = &(*slot)->next;
    }
  }
}

// Appends to array1 each array2 element that matches none of array1's original elements byte for
// byte. Because array2 elements are not compared with each other, a value repeated in array2 is
// appended each time. *count1 is updated only when the array actually grows.
OSStatus LL_MergeArrays(size_t elSize, GL_PtrAddress array1, SInt32 *count1, const void *array2, SInt32 count2) {
  if (array1.slot == nullptr || array2 == nullptr || count1 == nullptr || count2 <= 0 || elSize == 0)
    return noErr;
  char *a1 = static_cast<char *>(LoadPtr(array1.slot));
  size_t n1 = a1 == nullptr || *count1 < 0 ? 0 : size_t(*count1);
  const char *a2 = static_cast<const char *>(array2);

  // Mark the elements of array2 that have no match among the original elements of array1.
  Boolean *isNew = nullptr;
  if (GL_NewPtrClear(size_t(count2), &isNew) != noErr) return memFullErr;
  size_t added = 0;
  for (SInt32 j = 0; j < count2; ++j) {
    const char *candidate = a2 + size_t(j) * elSize;
    bool found = false;
    // Only the n1 original elements are searched; elements appended in this call are not.
    for (size_t k = 0; k < n1 && !found; ++k) found = std::memcmp(a1 + k * elSize, candidate, elSize) == 0;
    if (!found) {
      isNew[j] = true;
      ++added;
    }
  }
  OSStatus err = noErr;
  if (added > 0) {
    size_t total = n1 + added;
    // Totals that do not fit the SInt32 count, or whose byte size would overflow, fail before any
    // allocation.
    if (total > size_t(0x7FFFFFFF) || total > SIZE_MAX / elSize) {
      err = memFullErr;
    } else {
      void *grown = a1 == nullptr ? AllocBlock(total * elSize, false) : ReallocBlock(a1, total * elSize);
      if (grown == nullptr) {
        err = memFullErr;
      } else {
        char *out = static_cast<char *>(grown) + n1 * elSize;
        for (SInt32 j = 0; j < count2; ++j) {
          if (!isNew[j]) continue;
          std::memcpy(out, a2 + size_t(j) * elSize, elSize);
          out += elSize;
        }
        StorePtr(array1.slot, grown);
        *count1 = SInt32(total);
      }
    }
  } else if (a1 == nullptr) {
    *count1 = 0;
  }
  GL_DisposePtr(&isNew);
  return err;
}
