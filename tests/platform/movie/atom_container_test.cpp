// Atom containers: the classic byte layout (against a hand-made container), the insertion, look-up and
// data rules the movie library relies on, locking, and damaged containers from outside.
#include "platform/movie/atom_container.h"

#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A container holding 'dvcv' (ID 1, one byte 0) and 'vide' (ID 1) with one child 'sptl' (ID 1, 14 bytes:
// 'dvc ', codec 0, depth 24, quality 0x200), written out byte by byte in the classic layout.
const std::vector<UInt8> kFixture = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // reserved
    0, 0,                          // lock count
    0, 0, 0, 95, 's', 'e', 'a', 'n', 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0,        // root, 2 children
    0, 0, 0, 21, 'd', 'v', 'c', 'v', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,     // leaf, 1 byte
    0, 0, 0, 54, 'v', 'i', 'd', 'e', 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0,        // 1 child
    0, 0, 0, 34, 's', 'p', 't', 'l', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,        // leaf, 14 bytes
    'd', 'v', 'c', ' ', 0, 0, 0, 0, 0, 24, 0, 0, 2, 0,
};

// The 14 data bytes of 'sptl', the same as the last row of kFixture. They are used both to build
// the container and to check what is read back.
const UInt8 kSpatial[14] = {'d', 'v', 'c', ' ', 0, 0, 0, 0, 0, 24, 0, 0, 2, 0};

// Copies the whole handle, header included, so layouts can be compared byte for byte with a
// vector.
std::vector<UInt8> BytesOf(QTAtomContainer c) { return std::vector<UInt8>(*c, *c + GetHandleSize(c)); }

// Copies the bytes into a new handle with no check of their layout, so damaged byte patterns can
// be handed to the library as they stand. It returns nullptr after a failed expectation if the
// copy fails.
QTAtomContainer FromBytes(const std::vector<UInt8> &bytes) {
  Handle h = nullptr;
  EXPECT_EQ(noErr, PtrToHand(bytes.data(), &h, Size(bytes.size())));
  return h;
}

// Owns one container for a test's scope and disposes of it on destruction. The default constructor
// makes an empty container; the other adopts raw bytes.
struct Container {
  QTAtomContainer c = nullptr;
  Container() { EXPECT_EQ(noErr, QTNewAtomContainer(&c)); }
  explicit Container(const std::vector<UInt8> &bytes) : c(FromBytes(bytes)) {}
  ~Container() { QTDisposeAtomContainer(c); }
};

// Collects the IDs of one type under a parent in index order, walking indexes 1 through the count.
// The count is read again on each pass, and each index is expected to name an atom.
std::vector<QTAtomID> IDsOfType(QTAtomContainer c, QTAtom parent, QTAtomType type) {
  std::vector<QTAtomID> ids;
  for (SInt16 i = 1; i <= QTCountChildrenOfType(c, parent, type); ++i) {
    QTAtomID id = -1;
    EXPECT_NE(0, QTFindChildByIndex(c, parent, type, i, &id));
    ids.push_back(id);
  }
  return ids;
}

// An empty container is the 12-byte header plus a root 'sean' of 20 bytes with child count 0. Type
// 0 counts children of every type, and QTGetNextChildType answers 0 when there is none.
TEST(PlatformAtomContainer, NewContainerIsHeaderAndEmptyRoot) {
  Container c;
  const std::vector<UInt8> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 20, 's', 'e', 'a', 'n', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(expected, BytesOf(c.c));
  EXPECT_EQ(0, QTCountChildrenOfType(c.c, kParentAtomIsContainer, 0));
  EXPECT_EQ(0u, QTGetNextChildType(c.c, kParentAtomIsContainer, 0));
}

// Inserting at index 1 with these sizes must reproduce kFixture exactly: 'dvcv' with one data
// byte, then 'vide' with no data, which becomes a parent once 'sptl' goes under it.
TEST(PlatformAtomContainer, BuiltContainerMatchesClassicLayout) {
  Container c;
  UInt8 ntsc = 0;
  QTAtom video = 0;
  ASSERT_EQ(noErr, QTInsertChild(c.c, kParentAtomIsContainer, 'dvcv', 1, 1, 1, &ntsc, nullptr));
  ASSERT_EQ(noErr, QTInsertChild(c.c, kParentAtomIsContainer, 'vide', 1, 1, 0, nullptr, &video));
  ASSERT_EQ(noErr, QTInsertChild(c.c, video, 'sptl', 1, 1, sizeof(kSpatial), kSpatial, nullptr));
  EXPECT_EQ(kFixture, BytesOf(c.c));
}

// Child types come in order of first appearance. The type after the last one, 'vide', is 0.
TEST(PlatformAtomContainer, HandMadeContainerReadsBack) {
  Container c(kFixture);
  ASSERT_EQ(noErr, PL_CheckAtomContainer(c.c));
  EXPECT_EQ(2, QTCountChildrenOfType(c.c, kParentAtomIsContainer, 0));
  EXPECT_EQ(OSType('dvcv'), QTGetNextChildType(c.c, kParentAtomIsContainer, 0));
  EXPECT_EQ(OSType('vide'), QTGetNextChildType(c.c, kParentAtomIsContainer, 'dvcv'));
  EXPECT_EQ(0u, QTGetNextChildType(c.c, kParentAtomIsContainer, 'vide'));

  SInt16 index = 0;
  QTAtom video = QTFindChildByID(c.c, kParentAtomIsContainer, 'vide', 1, &index);
  // 53 is the 12-byte header, the root's 20-byte header and all 21 bytes of 'dvcv'.
  ASSERT_EQ(12 + 20 + 21, video);  // atoms are byte offsets in the handle
  EXPECT_EQ(1, index);
  QTAtom spatial = QTFindChildByIndex(c.c, video, 'sptl', 1, nullptr);
  ASSERT_NE(0, spatial);
  QTAtomType type = 0;
  QTAtomID id = 0;
  EXPECT_EQ(noErr, QTGetAtomTypeAndID(c.c, spatial, &type, &id));
  EXPECT_EQ(OSType('sptl'), type);
  EXPECT_EQ(1, id);
  SInt32 size = 0;
  Ptr data = nullptr;
  ASSERT_EQ(noErr, QTGetAtomDataPtr(c.c, spatial, &size, &data));
  ASSERT_EQ(14, size);
  EXPECT_EQ(0, std::memcmp(data, kSpatial, 14));
  // 'vide' has a child, so it holds no data to read or write.
  EXPECT_EQ(notLeafAtomErr, QTGetAtomDataPtr(c.c, video, &size, &data));
  EXPECT_EQ(notLeafAtomErr, QTSetAtomData(c.c, video, 1, "x"));
  // Lookups see only direct children, so 'sptl' is not found from the top level.
  EXPECT_EQ(0, QTFindChildByIndex(c.c, kParentAtomIsContainer, 'sptl', 1, nullptr));  // children only
  EXPECT_EQ(0, QTFindChildByIndex(c.c, video, 'sptl', 2, nullptr));
  EXPECT_EQ(0, QTFindChildByID(c.c, video, 'sptl', 2, nullptr));
}

// Passing index 0 appends. After 1, 5, 3 the order is 1 5 3, and ID 0 picks 6, one more than the
// largest.
TEST(PlatformAtomContainer, IdentifiersAndIndexPlacement) {
  Container c;
  for (QTAtomID id : {1, 5, 3}) ASSERT_EQ(noErr, QTInsertChild(c.c, 0, 'SPTR', id, 0, 0, nullptr, nullptr));
  QTAtom chosen = 0;
  ASSERT_EQ(noErr, QTInsertChild(c.c, 0, 'SPTR', 0, 0, 0, nullptr, &chosen));
  QTAtomID id = 0;
  ASSERT_EQ(noErr, QTGetAtomTypeAndID(c.c, chosen, nullptr, &id));
  EXPECT_EQ(6, id);  // one more than the largest
  // Parent 0 reaches the top-level children here, as kParentAtomIsContainer does in the tests
  // above.
  EXPECT_EQ(duplicateAtomTypeAndIDErr, QTInsertChild(c.c, 0, 'SPTR', 5, 0, 0, nullptr, nullptr));
  // Identifiers are per type.
  EXPECT_EQ(noErr, QTInsertChild(c.c, 0, 'othr', 5, 0, 0, nullptr, nullptr));
  // Index 1 puts the child first among its type; one past the count appends; further is refused.
  ASSERT_EQ(noErr, QTInsertChild(c.c, 0, 'SPTR', 9, 1, 0, nullptr, nullptr));
  // Order so far is 9 1 5 3 6. Index 3 puts 7 between 1 and 5.
  ASSERT_EQ(noErr, QTInsertChild(c.c, 0, 'SPTR', 7, 3, 0, nullptr, nullptr));
  // Seven SPTR atoms: index 7 is one past the count of six, so 8 appends.
  ASSERT_EQ(noErr, QTInsertChild(c.c, 0, 'SPTR', 8, 7, 0, nullptr, nullptr));
  // The count is now seven, so the furthest allowed index is 8, and 9 is refused.
  EXPECT_EQ(atomIndexInvalidErr, QTInsertChild(c.c, 0, 'SPTR', 10, 9, 0, nullptr, nullptr));
  EXPECT_EQ((std::vector<QTAtomID>{9, 1, 7, 5, 3, 6, 8}), IDsOfType(c.c, 0, 'SPTR'));
  // Seven 'SPTR' children plus the one 'othr' child.
  EXPECT_EQ(8, QTCountChildrenOfType(c.c, 0, 0));
  SInt16 index = 0;
  EXPECT_NE(0, QTFindChildByID(c.c, 0, 'SPTR', 3, &index));
  // ID 3 is fifth in 9 1 7 5 3 6 8.
  EXPECT_EQ(5, index);
  EXPECT_EQ(noErr, PL_CheckAtomContainer(c.c));
}

TEST(PlatformAtomContainer, DataChangesKeepTheTreeConsistent) {
  Container c;
  QTAtom outer = 0, inner = 0, leaf = 0, after = 0;
  ASSERT_EQ(noErr, QTInsertChild(c.c, 0, 'outr', 1, 0, 0, nullptr, &outer));
  ASSERT_EQ(noErr, QTInsertChild(c.c, outer, 'innr', 1, 0, 0, nullptr, &inner));
  ASSERT_EQ(noErr, QTInsertChild(c.c, inner, 'leaf', 1, 0, 4, "abcd", &leaf));
  ASSERT_EQ(noErr, QTInsertChild(c.c, 0, 'aftr', 1, 0, 3, "xyz", &after));
  // Growing, shrinking and emptying a nested leaf; the atom behind it moves and keeps its data.
  for (SInt32 size : {200, 2, 0}) {
    // Each byte of the data equals the size, so a leftover from an earlier round would show.
    std::vector<UInt8> data(static_cast<size_t>(size), static_cast<UInt8>(size));
    // The leaf is found afresh through 'outr' and 'innr' every round, so each lookup walks the
    // parent sizes the last change left.
    leaf = QTFindChildByIndex(c.c, QTFindChildByIndex(c.c, QTFindChildByIndex(c.c, 0, 'outr', 1, nullptr), 'innr', 1,
                                                      nullptr),
                              'leaf', 1, nullptr);
    ASSERT_EQ(noErr, QTSetAtomData(c.c, leaf, size, data.data()));
    ASSERT_EQ(noErr, PL_CheckAtomContainer(c.c)) << size;
    SInt32 got = -1;
    Ptr ptr = nullptr;
    ASSERT_EQ(noErr, QTGetAtomDataPtr(c.c, leaf, &got, &ptr));
    EXPECT_EQ(size, got);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), reinterpret_cast<const UInt8 *>(ptr)));
    // 'aftr' follows the leaf in the handle, so its offset moves with the leaf's size and is found
    // again.
    after = QTFindChildByIndex(c.c, 0, 'aftr', 1, nullptr);
    ASSERT_EQ(noErr, QTGetAtomDataPtr(c.c, after, &got, &ptr));
    EXPECT_EQ(0, std::memcmp(ptr, "xyz", 3));
    // Header 12, then four 20-byte atom headers (root, 'outr', 'innr', 'leaf'), the leaf's data,
    // and 'aftr' as 20 plus 3. For size 200 that is 315.
    EXPECT_EQ(Size(12 + 20 + 20 + 20 + 20 + size + 23), GetHandleSize(c.c));
  }
  // A leaf with data takes no children; an empty one does.
  after = QTFindChildByIndex(c.c, 0, 'aftr', 1, nullptr);
  // 'aftr' holds three bytes, which bars children.
  EXPECT_EQ(cannotBeLeafAtomErr, QTInsertChild(c.c, after, 'chld', 1, 0, 0, nullptr, nullptr));
  // The leaf was emptied in the last round (size 0), so it may take a child.
  EXPECT_EQ(noErr, QTInsertChild(c.c, leaf, 'chld', 1, 0, 0, nullptr, nullptr));
  // Data may come from inside the container itself.
  SInt32 got = 0;
  Ptr ptr = nullptr;
  after = QTFindChildByIndex(c.c, 0, 'aftr', 1, nullptr);
  ASSERT_EQ(noErr, QTGetAtomDataPtr(c.c, after, &got, &ptr));
  // Grows 'aftr' from 3 to 6 bytes before the next call shrinks it.
  ASSERT_EQ(noErr, QTSetAtomData(c.c, after, 2 * got, nullptr));
  // Offset 16 is the root's type field. The source lies inside the very handle the call resizes,
  // and the result must still be those bytes.
  ASSERT_EQ(noErr, QTSetAtomData(c.c, after, 3, *c.c + 12 + 4));  // the bytes "sea" of the root's type
  ASSERT_EQ(noErr, QTGetAtomDataPtr(c.c, after, &got, &ptr));
  EXPECT_EQ(0, std::memcmp(ptr, "sea", 3));
}

// Removing a child must lower its parent's count and size. Once all are gone, the bytes equal a
// new container's.
TEST(PlatformAtomContainer, RemovingAtomsUpdatesCountsAndSizes) {
  Container c(kFixture);
  QTAtom video = QTFindChildByIndex(c.c, 0, 'vide', 1, nullptr);
  // The root is not an atom that can be removed.
  EXPECT_EQ(invalidAtomErr, QTRemoveAtom(c.c, kParentAtomIsContainer));
  // 57 lies inside 'vide''s header. Only an atom's starting offset names it.
  EXPECT_EQ(invalidAtomErr, QTRemoveAtom(c.c, video + 4));  // inside an atom, not its start
  ASSERT_EQ(noErr, QTRemoveAtom(c.c, QTFindChildByIndex(c.c, video, 'sptl', 1, nullptr)));
  EXPECT_EQ(noErr, PL_CheckAtomContainer(c.c));
  EXPECT_EQ(0, QTCountChildrenOfType(c.c, video, 0));
  ASSERT_EQ(noErr, QTRemoveAtom(c.c, QTFindChildByIndex(c.c, 0, 'dvcv', 1, nullptr)));
  ASSERT_EQ(noErr, QTRemoveAtom(c.c, QTFindChildByIndex(c.c, 0, 'vide', 1, nullptr)));
  Container empty;
  EXPECT_EQ(BytesOf(empty.c), BytesOf(c.c));
}

// Locks nest, and while any lock is held every change is refused and the data pointer stays where
// it was.
TEST(PlatformAtomContainer, LockedContainerRefusesChanges) {
  Container c(kFixture);
  QTAtom ntsc = QTFindChildByIndex(c.c, 0, 'dvcv', 1, nullptr);
  ASSERT_EQ(noErr, QTLockContainer(c.c));
  ASSERT_EQ(noErr, QTLockContainer(c.c));
  // The count is stored big-endian at bytes 10 and 11, so two locks show as 2 in byte 11.
  EXPECT_EQ(2, (*c.c)[11]);  // the lock count lives in the header
  Ptr before = nullptr;
  ASSERT_EQ(noErr, QTGetAtomDataPtr(c.c, ntsc, nullptr, &before));
  EXPECT_EQ(memLockedErr, QTSetAtomData(c.c, ntsc, 100, nullptr));
  EXPECT_EQ(memLockedErr, QTInsertChild(c.c, 0, 'new ', 0, 0, 100, nullptr, nullptr));
  EXPECT_EQ(memLockedErr, QTRemoveAtom(c.c, ntsc));
  Ptr after = nullptr;
  ASSERT_EQ(noErr, QTGetAtomDataPtr(c.c, ntsc, nullptr, &after));
  EXPECT_EQ(before, after);
  EXPECT_EQ(noErr, QTUnlockContainer(c.c));
  // One lock remains after the first unlock.
  EXPECT_EQ(memLockedErr, QTSetAtomData(c.c, ntsc, 100, nullptr));
  EXPECT_EQ(noErr, QTUnlockContainer(c.c));
  // Unlocking at count zero is refused rather than wrapping the count.
  EXPECT_EQ(paramErr, QTUnlockContainer(c.c));
  EXPECT_EQ(noErr, QTSetAtomData(c.c, ntsc, 100, nullptr));
}

// -1 is before the data, 1 is inside the header, 40 is 8 bytes into 'dvcv' (which starts at 32),
// and 100000 is past the 107-byte handle. None is the start of an atom.
TEST(PlatformAtomContainer, ArgumentsThatNameNoAtom) {
  Container c(kFixture);
  QTAtomType type = 0;
  for (QTAtom bad : {QTAtom(-1), QTAtom(1), QTAtom(40), QTAtom(100000)}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(invalidAtomErr, QTGetAtomTypeAndID(c.c, bad, &type, nullptr));
    EXPECT_EQ(invalidAtomErr, QTGetAtomDataPtr(c.c, bad, nullptr, nullptr));
    EXPECT_EQ(invalidAtomErr, QTInsertChild(c.c, bad, 'x   ', 0, 0, 0, nullptr, nullptr));
    EXPECT_EQ(0, QTFindChildByIndex(c.c, bad, 'sptl', 1, nullptr));
    EXPECT_EQ(0, QTCountChildrenOfType(c.c, bad, 0));
  }
  // A negative data size is refused before anything is read.
  EXPECT_EQ(paramErr, QTInsertChild(c.c, 0, 'x   ', 0, 0, -1, nullptr, nullptr));
  EXPECT_EQ(paramErr, QTNewAtomContainer(nullptr));
  EXPECT_EQ(paramErr, QTGetAtomDataPtr(nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(0, QTFindChildByIndex(nullptr, 0, 'vide', 1, nullptr));
}

// Containers from preferences or files whose bytes do not hold together: every call reports it, none
// reads outside the handle.
struct DamagedCase {
  // Names the instantiated test.
  const char *name;
  // For a truncated case this is the new length. Otherwise it is the offset of the byte to
  // overwrite with value.
  size_t offset;   // byte to change (or the new length when `truncate`)
  UInt8 value;
  bool truncate;
};

class PlatformAtomContainerDamage : public ::testing::TestWithParam<DamagedCase> {};

// Each damaged layout must fail the whole-container check. Every lookup then answers 0, and every
// call that reads or changes the container reports invalidAtomContainerErr.
TEST_P(PlatformAtomContainerDamage, GivesErrorNotCrash) {
  const DamagedCase &d = GetParam();
  std::vector<UInt8> bytes = kFixture;
  if (d.truncate)
    bytes.resize(d.offset);
  else
    bytes[d.offset] = d.value;
  Container c(bytes);
  EXPECT_EQ(invalidAtomContainerErr, PL_CheckAtomContainer(c.c));
  EXPECT_EQ(0, QTFindChildByIndex(c.c, 0, 'vide', 1, nullptr));
  EXPECT_EQ(0, QTCountChildrenOfType(c.c, 0, 0));
  EXPECT_EQ(0u, QTGetNextChildType(c.c, 0, 0));
  // 32 is where 'dvcv' starts in the intact layout.
  EXPECT_EQ(invalidAtomContainerErr, QTGetAtomDataPtr(c.c, 32, nullptr, nullptr));
  EXPECT_EQ(invalidAtomContainerErr, QTInsertChild(c.c, 0, 'x   ', 0, 0, 0, nullptr, nullptr));
  EXPECT_EQ(invalidAtomContainerErr, QTLockContainer(c.c));
}

// Offsets follow kFixture: 15 is the low byte of the root's size (96 overruns the 107 bytes), 16
// is the root's type, 27 the root's child count, 35 the low byte of 'dvcv''s size (19 is under its
// 20-byte header), 76 that of 'sptl' (35 ends one byte past 'vide'), and 88 the child count of
// 'sptl', a leaf with data. Length 90 cuts into 'sptl''s data.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformAtomContainerDamage,
    ::testing::Values(DamagedCase{"EmptyHandle", 0, 0, true}, DamagedCase{"HeaderOnly", 12, 0, true},
                      DamagedCase{"CutInLastAtom", 90, 0, true}, DamagedCase{"RootSizeTooBig", 15, 96, false},
                      DamagedCase{"RootNotSean", 16, 'x', false}, DamagedCase{"TooManyChildren", 27, 3, false},
                      DamagedCase{"TooFewChildren", 27, 1, false}, DamagedCase{"ChildPastParent", 35, 200, false},
                      DamagedCase{"ChildSmallerThanHeader", 35, 19, false},
                      DamagedCase{"NestedChildPastParent", 76, 35, false},
                      DamagedCase{"NestedCountWithoutChildren", 88, 1, false}),
    [](const ::testing::TestParamInfo<DamagedCase> &info) { return std::string(info.param.name); });

}  // namespace
