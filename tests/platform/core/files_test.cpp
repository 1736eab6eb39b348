/*
 * Checks the layer that gives the classic Mac file calls (references, forks, catalog information,
 * iterators, volumes, special folders) on a Linux file system. Each test makes its own temporary
 * folder, acts through those calls and then checks both the returned error number and what really
 * lies on the disk, read with plain POSIX calls. References are made from paths with RefFor and
 * turned back with PathOf, so most checks compare paths. The full-disk hook set by
 * PL_FailWritesAfterBytes lasts for the whole process, so each test that sets it puts it back to
 * -1 before any later write.
 */
#include "platform/core/files.h"
#include "platform/core/mac_errors.h"
#include "platform/core/testing/fault_switches.h"

#include "support/file_fixtures.h"
#include "support/kernel_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using bz_test::Name;
using bz_test::PathOf;
using bz_test::ReadText;
using bz_test::RefFor;
using bz_test::Utf8;
using bz_test::WriteText;

// Gives no catalog information; out may stay null when only the error number matters, as in the
// duplicate checks.
OSErr CreateFile(const FSRef &folder, const char *name, FSRef *out = nullptr) {
  HFSUniStr255 n = Name(name);
  return FSCreateFileUnicode(&folder, n.length, n.unicode, kFSCatInfoNone, nullptr, out, nullptr);
}

// Looks up an existing child by name; it creates nothing, so a missing name gives fnfErr.
OSErr MakeRef(const FSRef &folder, const char *name, FSRef *out) {
  HFSUniStr255 n = Name(name);
  return FSMakeFSRefUnicode(&folder, n.length, n.unicode, kTextEncodingUnknown, out);
}

// Opens the data fork, named by an empty name of length 0. A failure is only recorded, not fatal,
// so the test goes on with the returned number 0.
FSIORefNum OpenData(const FSRef &file, SInt8 permission) {
  FSIORefNum fork = 0;
  EXPECT_EQ(FSOpenFork(&file, 0, nullptr, permission, &fork), noErr);
  return fork;
}

bool IsZero(const FSRef &ref) { return bz_test::IsZeroRef(ref); }

TEST(PlatformFiles, PathsMakeReferencesAndBack) {
  bz_test::TempDir dir;
  WriteText(dir.File("a.mov"), "abc");
  symlink(dir.File("a.mov").c_str(), dir.File("link").c_str());

  FSRef file{};
  // Starts at 2, neither true nor false, so the check below shows that FSPathMakeRef wrote the
  // flag.
  Boolean isDir = 2;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(dir.File("a.mov").c_str()), &file, &isDir), noErr);
  EXPECT_FALSE(isDir);
  EXPECT_EQ(PathOf(file), dir.File("a.mov"));
  EXPECT_FALSE(IsZero(file));

  // A link resolves to its target, so both references name one object.
  FSRef viaLink = RefFor(dir.File("link"));
  // noErr means both references name one object; two different objects give errFSRefsDifferent, as
  // the next check shows.
  EXPECT_EQ(FSCompareFSRefs(&file, &viaLink), noErr);
  FSRef folder = RefFor(dir.path());
  EXPECT_EQ(FSCompareFSRefs(&file, &folder), errFSRefsDifferent);

  UInt8 small[8];
  // No temporary path fits in 8 bytes, so the short buffer is refused with pathTooLongErr.
  EXPECT_EQ(FSRefMakePath(&file, small, sizeof small), pathTooLongErr);
  std::vector<UInt8> big(4096);
  ASSERT_EQ(FSRefMakePath(&file, big.data(), UInt32(big.size())), noErr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(big.data())), dir.File("a.mov"));

  FSRef missing{};
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(dir.File("nope").c_str()), &missing, nullptr), fnfErr);
  // A failed lookup leaves the reference all zero, not half filled.
  EXPECT_TRUE(IsZero(missing));

  // The all-zero reference and stale references fail every query.
  FSRef zero{};
  EXPECT_EQ(FSGetCatalogInfo(&zero, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), errFSBadFSRef);
  unlink(dir.File("a.mov").c_str());
  // The stale reference gives fnfErr, where the zero one above gives errFSBadFSRef.
  EXPECT_EQ(FSGetCatalogInfo(&file, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), fnfErr);
}

TEST(PlatformFiles, NamesAreCheckedBeforeTheyReachThePath) {
  bz_test::TempDir dir;
  FSRef folder = RefFor(dir.path());
  WriteText(dir.File("plain"), "x");
  FSRef plain = RefFor(dir.File("plain"));

  // 256 UTF-16 units are more than the 255 an HFSUniStr255 holds.
  const std::u16string tooManyUnits(256, u'a');
  // These units fit in the 255-unit count, but each takes two bytes in UTF-8, so the name is over
  // the 255-byte limit on a Linux file name.
  const std::u16string tooManyBytes(200, u'\u00e9');  // 200 units but 400 bytes of UTF-8
  struct Case {
    const char *label;
    std::u16string name;
    OSErr expected;
  } cases[] = {
      {"empty", u"", errFSMissingName},
      {"dot", u".", bdNamErr},
      {"dot dot", u"..", bdNamErr},
      {"slash", u"a/b", bdNamErr},
      {"nul", std::u16string(u"a\0b", 3), bdNamErr},
      {"lone surrogate", u"a\xd800", bdNamErr},
      {"256 units", tooManyUnits, errFSNameTooLong},
      {"400 bytes", tooManyBytes, errFSNameTooLong},
      {"missing", u"absent", fnfErr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    FSRef out{};
    const UniChar *chars = reinterpret_cast<const UniChar *>(c.name.data());
    // Every refused name must also leave the output reference zero.
    EXPECT_EQ(FSMakeFSRefUnicode(&folder, c.name.size(), chars, kTextEncodingUnknown, &out), c.expected);
    EXPECT_TRUE(IsZero(out));
    // A missing name is a valid one, so creating it would succeed; only the other cases are tried
    // with create, which must refuse them with the same error.
    if (c.expected != fnfErr) {
      EXPECT_EQ(FSCreateFileUnicode(&folder, c.name.size(), chars, 0, nullptr, &out, nullptr), c.expected);
    }
  }
  FSRef out{};
  // A file as the parent folder is refused with errFSNotAFolder, not with fnfErr.
  EXPECT_EQ(MakeRef(plain, "x", &out), errFSNotAFolder);

  // Names outside Latin-1, including a surrogate pair, survive the trip to the disk and back.
  const char *unicodeName = "Clip \xc3\xa9\xe6\x97\xa5 \xf0\x9f\x8e\xac.mov";
  FSRef made{};
  ASSERT_EQ(CreateFile(folder, unicodeName, &made), noErr);
  EXPECT_EQ(PathOf(made), dir.File(unicodeName));
  HFSUniStr255 back{};
  ASSERT_EQ(FSGetCatalogInfo(&made, kFSCatInfoNone, nullptr, &back, nullptr, nullptr), noErr);
  // The name read back from the catalog must match the bytes it was made from.
  EXPECT_EQ(Utf8(back), unicodeName);
  // Identity is exact: another case is another name.
  EXPECT_EQ(MakeRef(folder, "CLIP \xc3\xa9\xe6\x97\xa5 \xf0\x9f\x8e\xac.mov", &out), fnfErr);
}

// A name on the disk that is no UTF-8 (written by another system) is shown with U+FFFD for each bad byte and
// still reaches its file; such a text is refused as a name to make.
TEST(PlatformFiles, NamesThatAreNoUTF8) {
  bz_test::TempDir dir;
  const std::string foreign = "clip \xe9t\xe9.mov";  // Latin-1
  WriteText(dir.File(foreign), "x");
  FSRef file = RefFor(dir.File(foreign));
  HFSUniStr255 name{};
  ASSERT_EQ(FSGetCatalogInfo(&file, kFSCatInfoNone, nullptr, &name, nullptr, nullptr), noErr);
  // Each bad byte becomes one U+FFFD while the rest of the name stays as it was, so the two bad
  // bytes give two replacement characters.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(name.unicode), name.length), u"clip \uFFFDt\uFFFD.mov");
  // The path still carries the original bytes, so the reference reaches the file even though its
  // shown name has lost them.
  EXPECT_EQ(PathOf(file), dir.File(foreign));
  HFSUniStr255 made{};
  // Converting the same bytes to a name for making a file fails with bdNamErr rather than
  // replacing them.
  EXPECT_EQ(PL_HFSUniStr255FromUTF8(foreign.c_str(), &made), bdNamErr);
}

TEST(PlatformFiles, CreateDeleteAndTheirErrors) {
  bz_test::TempDir dir;
  FSRef folder = RefFor(dir.path());
  FSRef file{}, sub{};
  ASSERT_EQ(CreateFile(folder, "movie.mov", &file), noErr);
  EXPECT_EQ(PathOf(file), dir.File("movie.mov"));
  WriteText(dir.File("movie.mov"), "keep me");
  EXPECT_EQ(CreateFile(folder, "movie.mov"), dupFNErr);
  // The duplicate create returned dupFNErr without truncating or replacing the file that was
  // there.
  EXPECT_EQ(ReadText(dir.File("movie.mov")), "keep me");  // never replaced

  HFSUniStr255 subName = Name("sub");
  UInt32 dirID = 0;
  ASSERT_EQ(FSCreateDirectoryUnicode(&folder, subName.length, subName.unicode, 0, nullptr, &sub, nullptr, &dirID), noErr);
  // A new folder gets an ID above the root folder's number.
  EXPECT_GT(dirID, fsRtDirID);
  EXPECT_EQ(FSCreateDirectoryUnicode(&folder, subName.length, subName.unicode, 0, nullptr, nullptr, nullptr, nullptr),
            dupFNErr);
  FSRef inner{};
  ASSERT_EQ(CreateFile(sub, "inner", &inner), noErr);
  // A folder with something in it cannot be deleted: fBsyErr.
  EXPECT_EQ(FSDeleteObject(&sub), fBsyErr);  // not empty

  // An open file is busy, as it was on the Mac, so a retrying delete waits for its reader.
  FSIORefNum fork = OpenData(file, fsRdPerm);
  EXPECT_EQ(FSDeleteObject(&file), fBsyErr);
  EXPECT_EQ(FSCloseFork(fork), noErr);
  // The order matters: once the fork is closed the delete succeeds, and a second delete of the
  // same reference gives fnfErr.
  EXPECT_EQ(FSDeleteObject(&file), noErr);
  EXPECT_EQ(FSDeleteObject(&file), fnfErr);
  EXPECT_EQ(FSDeleteObject(&inner), noErr);
  // The folder can go only after its inner file has gone.
  EXPECT_EQ(FSDeleteObject(&sub), noErr);

  // Catalog information given at creation is applied.
  FSCatalogInfo info{};
  // Type, creator, Finder flags, location and a reserved field, in that order.
  FileInfo finder{'MooV', 'TVOD', kIsStationery, {0, 0}, 0};
  std::memcpy(info.finderInfo, &finder, sizeof finder);
  HFSUniStr255 typed = Name("typed");
  FSRef typedRef{};
  ASSERT_EQ(FSCreateFileUnicode(&folder, typed.length, typed.unicode, kFSCatInfoFinderInfo, &info, &typedRef, nullptr),
            noErr);
  FSCatalogInfo back{};
  ASSERT_EQ(FSGetCatalogInfo(&typedRef, kFSCatInfoFinderInfo, &back, nullptr, nullptr, nullptr), noErr);
  FileInfo got;
  std::memcpy(&got, back.finderInfo, sizeof got);
  EXPECT_EQ(got.fileType, OSType('MooV'));
  EXPECT_EQ(got.fileCreator, OSType('TVOD'));
  EXPECT_EQ(got.finderFlags, kIsStationery);
}

TEST(PlatformFiles, ErrnoMapsOntoFileManagerNumbers) {
  bz_test::TempDir dir;
  FSRef folder = RefFor(dir.path());
  FSRef out{};
  EXPECT_EQ(MakeRef(folder, "missing", &out), fnfErr);
  ASSERT_EQ(CreateFile(folder, "there"), noErr);
  EXPECT_EQ(CreateFile(folder, "there"), dupFNErr);
  std::string longName(256, 'n');
  HFSUniStr255 n{};
  // 256 ASCII bytes are one over the limit.
  EXPECT_EQ(PL_HFSUniStr255FromUTF8(longName.c_str(), &n), errFSNameTooLong);
  // The table itself, for the numbers a test cannot provoke portably.
  EXPECT_EQ(PL_OSStatusFromErrno(EACCES), permErr);
  EXPECT_EQ(PL_OSStatusFromErrno(EROFS), wPrErr);
  EXPECT_EQ(PL_OSStatusFromErrno(ENOSPC), dskFulErr);
  EXPECT_EQ(PL_OSStatusFromErrno(EXDEV), diffVolErr);
}

// Runs where permissions count; returns the number of failed expectations.
int PermissionChecks(const std::string &folder) {
  int failed = 0;
  FSRef closed{}, secret{};
  // 100 and 101 are counts no real run of three checks can reach, so a failed setup cannot pass as
  // a few failures, and they are not negative.
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>((folder + "/closed").c_str()), &closed, nullptr) != noErr) return 100;
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>((folder + "/secret").c_str()), &secret, nullptr) != noErr) return 101;
  HFSUniStr255 name{};
  PL_HFSUniStr255FromUTF8("new", &name);
  // The folder was made with mode 0555, so nothing can be created in it.
  failed += FSCreateFileUnicode(&closed, name.length, name.unicode, 0, nullptr, nullptr, nullptr) != permErr;
  FSIORefNum fork = 0;
  failed += FSOpenFork(&secret, 0, nullptr, fsRdPerm, &fork) != permErr;
  // Deleting depends on the folder's write permission, not on the file's own mode of 0.
  failed += FSDeleteObject(&secret) != noErr;  // the folder is writable, so this one may go
  return failed;
}

TEST(PlatformFiles, NoPermissionGivesPermErr) {
  bz_test::TempDir dir;
  // The unprivileged user must be able to enter the folder and delete from it.
  chmod(dir.path().c_str(), 0777);  // the unprivileged user must reach into it
  mkdir(dir.File("closed").c_str(), 0555);
  WriteText(dir.File("secret"), "x");
  chmod(dir.File("secret").c_str(), 0);
  const int failed = bz_test::RunWithoutPrivilege(PermissionChecks, dir.path());
  // Put back before the skip check, so the folder can be emptied afterwards whether the checks ran
  // or not.
  chmod(dir.File("closed").c_str(), 0755);
  // A negative count means the checks never ran, so the test is skipped, not failed.
  if (failed < 0) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(failed, 0);
}

TEST(PlatformFiles, RenamesAndMovesKeepReferencesAlive) {
  bz_test::TempDir dir;
  FSRef folder = RefFor(dir.path());
  mkdir(dir.File("a").c_str(), 0755);
  mkdir(dir.File("b").c_str(), 0755);
  WriteText(dir.File("a/clip"), "1");
  WriteText(dir.File("b/taken"), "2");
  FSRef a = RefFor(dir.File("a")), b = RefFor(dir.File("b"));
  FSRef clip = RefFor(dir.File("a/clip"));

  HFSUniStr255 taken = Name("taken"), renamed = Name("renamed");
  FSRef newRef{};
  ASSERT_EQ(FSRenameUnicode(&clip, renamed.length, renamed.unicode, kTextEncodingUnknown, &newRef), noErr);
  EXPECT_EQ(PathOf(newRef), dir.File("a/renamed"));
  // The reference follows the object, not its old path.
  EXPECT_EQ(PathOf(clip), dir.File("a/renamed"));  // the old reference follows the object

  ASSERT_EQ(FSMoveObject(&clip, &b, &newRef), noErr);
  EXPECT_EQ(PathOf(clip), dir.File("b/renamed"));
  // The rename onto an existing name is refused, and neither file's content changes.
  ASSERT_EQ(FSRenameUnicode(&clip, taken.length, taken.unicode, kTextEncodingUnknown, nullptr), dupFNErr);
  EXPECT_EQ(ReadText(dir.File("b/taken")), "2");
  EXPECT_EQ(ReadText(dir.File("b/renamed")), "1");

  // Moving a folder carries the references of everything inside it.
  ASSERT_EQ(FSMoveObject(&b, &a, nullptr), noErr);
  EXPECT_EQ(PathOf(clip), dir.File("a/b/renamed"));
  // b now lies inside a, so moving a into b would move a folder into itself.
  EXPECT_EQ(FSMoveObject(&a, &b, nullptr), badMovErr);  // into itself
  FSRef file = RefFor(dir.File("a/b/taken"));
  // A file as the destination is refused with errFSNotAFolder.
  EXPECT_EQ(FSMoveObject(&clip, &file, nullptr), errFSNotAFolder);
  WriteText(dir.File("renamed"), "3");
  // The top folder already has a file called renamed, so the move is refused and that file keeps
  // its content.
  EXPECT_EQ(FSMoveObject(&clip, &folder, nullptr), dupFNErr);
  EXPECT_EQ(ReadText(dir.File("renamed")), "3");

  // Across file systems a move cannot be a rename.
  struct stat here, shm;
  // Only runs where /dev/shm is writable and on a device other than the temporary folder's.
  if (stat("/dev/shm", &shm) == 0 && stat(dir.path().c_str(), &here) == 0 && shm.st_dev != here.st_dev &&
      access("/dev/shm", W_OK) == 0) {
    FSRef other = RefFor("/dev/shm");
    EXPECT_EQ(FSMoveObject(&clip, &other, nullptr), diffVolErr);
    EXPECT_EQ(ReadText(dir.File("a/b/renamed")), "1");
  }
}

TEST(PlatformFiles, CatalogInformation) {
  bz_test::TempDir dir;
  mkdir(dir.File("sub").c_str(), 0750);
  WriteText(dir.File("sub/data"), std::string(5000, 'x'));
  WriteText(dir.File("sub/other"), "");
  FSRef sub = RefFor(dir.File("sub")), data = RefFor(dir.File("sub/data"));

  FSCatalogInfo info{}, subInfo{};
  FSRef parent{};
  HFSUniStr255 name{};
  // Asks for everything gettable, together with the name and the parent reference.
  ASSERT_EQ(FSGetCatalogInfo(&data, kFSCatInfoGettableInfo, &info, &name, nullptr, &parent), noErr);
  ASSERT_EQ(FSGetCatalogInfo(&sub, kFSCatInfoGettableInfo, &subInfo, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(Utf8(name), "data");
  EXPECT_EQ(FSCompareFSRefs(&parent, &sub), noErr);
  // The file's parentDirID is the folder's own nodeID.
  EXPECT_EQ(info.parentDirID, subInfo.nodeID);
  EXPECT_EQ(info.volume, subInfo.volume);
  // Volume numbers handed out here are -100 or lower.
  EXPECT_LE(info.volume, -100);
  EXPECT_EQ(info.dataLogicalSize, 5000u);
  // The allocated size for 5000 bytes is at least 4096.
  EXPECT_GE(info.dataPhysicalSize, 4096u);
  EXPECT_EQ(info.rsrcLogicalSize, 0u);
  EXPECT_EQ(info.nodeFlags & kFSNodeIsDirectoryMask, 0);
  EXPECT_EQ(subInfo.nodeFlags & kFSNodeIsDirectoryMask, kFSNodeIsDirectoryMask);
  // The folder's valence counts its two files.
  EXPECT_EQ(subInfo.valence, 2u);
  FSPermissionInfo perm;
  // permissions is a raw array in FSCatalogInfo, so it is copied into an FSPermissionInfo to be
  // read.
  std::memcpy(&perm, subInfo.permissions, sizeof perm);
  EXPECT_EQ(perm.mode & 0777, 0750);
  // The owner is the effective user that made the folder.
  EXPECT_EQ(perm.userID, geteuid());

  // An open fork shows in the node flags.
  FSIORefNum fork = OpenData(data, fsRdPerm);
  ASSERT_EQ(FSGetCatalogInfo(&data, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr), noErr);
  // An open data fork sets both the data-open bit and the any-fork-open bit.
  EXPECT_EQ(info.nodeFlags & (kFSNodeDataOpenMask | kFSNodeForkOpenMask), kFSNodeDataOpenMask | kFSNodeForkOpenMask);
  FSCloseFork(fork);

  // Settable information round-trips: dates, mode, Finder information of files and folders.
  FSCatalogInfo set{};
  // One fraction unit is 1/65536 of a second, about 15259 ns, so a conversion that truncated both
  // ways would read back 0.
  set.contentModDate = {0, 3600000000u, 1};  // the smallest fraction survives the trip through nanoseconds
  set.accessDate = {0, 3500000000u, 0};
  set.createDate = {0, 3400000000u, 0};
  set.backupDate = {0, 3450000000u, 0};
  FSPermissionInfo newPerm = perm;
  newPerm.mode = 0700;
  std::memcpy(set.permissions, &newPerm, sizeof newPerm);
  // Window rectangle, Finder flags, location and a reserved field.
  FolderInfo folderInfo{{1, 2, 3, 4}, kIsInvisible, {5, 6}, 0};
  std::memcpy(set.finderInfo, &folderInfo, sizeof folderInfo);
  ExtendedFolderInfo ext{{7, 8}, 0, 0x1234, 0, 99};
  std::memcpy(set.extFinderInfo, &ext, sizeof ext);
  const FSCatalogInfoBitmap bits = kFSCatInfoContentMod | kFSCatInfoAccessDate | kFSCatInfoCreateDate |
                                   kFSCatInfoBackupDate | kFSCatInfoPermissions | kFSCatInfoFinderInfo |
                                   kFSCatInfoFinderXInfo;
  ASSERT_EQ(FSSetCatalogInfo(&sub, bits, &set), noErr);
  FSCatalogInfo got{};
  ASSERT_EQ(FSGetCatalogInfo(&sub, bits, &got, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(got.contentModDate.lowSeconds, 3600000000u);
  EXPECT_EQ(got.contentModDate.fraction, 1);
  EXPECT_EQ(got.accessDate.lowSeconds, 3500000000u);
  EXPECT_EQ(got.createDate.lowSeconds, 3400000000u);
  EXPECT_EQ(got.backupDate.lowSeconds, 3450000000u);
  std::memcpy(&perm, got.permissions, sizeof perm);
  EXPECT_EQ(perm.mode & 0777, 0700);
  // 16 bytes is the size of the finderInfo and extFinderInfo arrays.
  EXPECT_EQ(std::memcmp(got.finderInfo, &folderInfo, 16), 0);
  EXPECT_EQ(std::memcmp(got.extFinderInfo, &ext, 16), 0);

  // A damaged label attribute reads as no labels.
  setxattr(dir.File("sub/data").c_str(), "user.brizel.catinfo", "junk", 4, 0);
  ASSERT_EQ(FSGetCatalogInfo(&data, kFSCatInfoFinderInfo, &got, nullptr, nullptr, nullptr), noErr);
  FileInfo blank{};
  EXPECT_EQ(std::memcmp(got.finderInfo, &blank, 16), 0);

  // A bitmap that asks for something with nowhere to put it is paramErr.
  EXPECT_EQ(FSGetCatalogInfo(&data, kFSCatInfoNodeFlags, nullptr, nullptr, nullptr, nullptr), paramErr);
  FSSpec spec;
  // An FSSpec output is refused with paramErr.
  EXPECT_EQ(FSGetCatalogInfo(&data, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), paramErr);
}

TEST(PlatformFiles, VolumeRootHasNoParent) {
  FSRef root = RefFor("/");
  FSCatalogInfo info{};
  FSRef parent{};
  // Made nonzero first, so the zero check below shows that the call cleared it.
  parent.hidden[0] = 1;
  ASSERT_EQ(FSGetCatalogInfo(&root, kFSCatInfoNodeID | kFSCatInfoParentDirID | kFSCatInfoVolume, &info, nullptr,
                             nullptr, &parent),
            noErr);
  EXPECT_EQ(info.nodeID, fsRtDirID);
  // The root's parent is fsRtParID, and no reference is given for it.
  EXPECT_EQ(info.parentDirID, fsRtParID);
  EXPECT_TRUE(IsZero(parent));
  EXPECT_NE(FSGetCatalogInfo(&parent, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), noErr);
}

TEST(PlatformFiles, LockedObjectsRefuseChanges) {
  bz_test::TempDir dir;
  WriteText(dir.File("locked"), "x");
  FSRef file = RefFor(dir.File("locked"));
  FSCatalogInfo info{};
  info.nodeFlags = kFSNodeLockedMask;
  OSErr err = FSSetCatalogInfo(&file, kFSCatInfoNodeFlags, &info);
  // Setting the lock needs a privilege or an attribute that not every system has, so the test is
  // skipped there.
  if (err == permErr || err == paramErr) GTEST_SKIP() << "no privilege or no immutable attribute here";
  ASSERT_EQ(err, noErr);
  ASSERT_EQ(FSGetCatalogInfo(&file, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(info.nodeFlags & kFSNodeLockedMask, kFSNodeLockedMask);
  FSIORefNum fork = 0;
  // Opening for writing, deleting and renaming each give fLckdErr while the lock is set.
  EXPECT_EQ(FSOpenFork(&file, 0, nullptr, fsRdWrPerm, &fork), fLckdErr);
  EXPECT_EQ(FSDeleteObject(&file), fLckdErr);
  HFSUniStr255 other = Name("other");
  EXPECT_EQ(FSRenameUnicode(&file, other.length, other.unicode, 0, nullptr), fLckdErr);
  info.nodeFlags = 0;
  // The lock must be cleared before the file can be deleted.
  ASSERT_EQ(FSSetCatalogInfo(&file, kFSCatInfoNodeFlags, &info), noErr);
  EXPECT_EQ(FSDeleteObject(&file), noErr);
}

TEST(PlatformFiles, ReplaceObjectKeepsTheTargetsReferences) {
  bz_test::TempDir dir;
  WriteText(dir.File("list.kbzoel"), "old");
  WriteText(dir.File("other"), "x");  // made first, so that its inode is none of the others'
  FSRef folder = RefFor(dir.path());
  FSRef target = RefFor(dir.File("list.kbzoel"));
  for (const char *content : {"new", "newer"}) {
    SCOPED_TRACE(content);
    WriteText(dir.File("tmp"), content);
    FSRef replacement = RefFor(dir.File("tmp"));
    // The content of tmp takes the place of the target and tmp itself goes away.
    ASSERT_EQ(PL_FSReplaceObject(&target, &replacement), noErr);
    EXPECT_EQ(ReadText(dir.File("list.kbzoel")), content);
    EXPECT_FALSE(bz_test::Exists(dir.File("tmp")));
    // The caller's reference still names the file, through every replacement.
    EXPECT_EQ(PathOf(target), dir.File("list.kbzoel"));
    FSRef fresh = RefFor(dir.File("list.kbzoel"));
    EXPECT_EQ(FSCompareFSRefs(&target, &fresh), noErr);
    // The replacement's own reference is stale afterwards.
    EXPECT_EQ(FSGetCatalogInfo(&replacement, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), fnfErr);
  }
  // A file put there by someone else is another object.
  rename(dir.File("other").c_str(), dir.File("list.kbzoel").c_str());
  EXPECT_EQ(FSGetCatalogInfo(&target, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr), fnfErr);

  FSRef list = RefFor(dir.File("list.kbzoel"));
  WriteText(dir.File("tmp"), "y");
  FSRef replacement = RefFor(dir.File("tmp"));
  // A folder cannot be a replacement: notAFileErr.
  EXPECT_EQ(PL_FSReplaceObject(&list, &folder), notAFileErr);
  FSIORefNum fork = OpenData(list, fsRdPerm);
  // An open fork on the target makes the replace fail with fBsyErr, and the content stays x.
  EXPECT_EQ(PL_FSReplaceObject(&list, &replacement), fBsyErr);
  FSCloseFork(fork);
  EXPECT_EQ(ReadText(dir.File("list.kbzoel")), "x");
}

TEST(PlatformFiles, ForkReadWritePositions) {
  bz_test::TempDir dir;
  WriteText(dir.File("f"), "0123456789");
  FSRef file = RefFor(dir.File("f"));
  FSIORefNum fork = OpenData(file, fsRdWrPerm);
  ASSERT_GT(fork, 0);

  char buf[32] = {};
  ByteCount got = 0;
  // From the start at 2, 3 bytes: 234, and the mark moves to 5.
  EXPECT_EQ(FSReadFork(fork, fsFromStart, 2, 3, buf, &got), noErr);
  EXPECT_EQ(std::string(buf, got), "234");
  EXPECT_EQ(FSReadFork(fork, fsAtMark, 99, 2, buf, &got), noErr);  // the offset is ignored at the mark
  EXPECT_EQ(std::string(buf, got), "56");
  // From the mark at 7, plus 1, gives offset 8, so 89, and the mark is 10.
  EXPECT_EQ(FSReadFork(fork, fsFromMark | noCacheMask, 1, 2, buf, &got), noErr);
  EXPECT_EQ(std::string(buf, got), "89");
  // 4 before the end of 10 bytes is offset 6; of the 10 bytes asked for, 4 exist, so 6789 comes
  // with eofErr.
  EXPECT_EQ(FSReadFork(fork, fsFromLEOF, -4, 10, buf, &got), eofErr);  // short read reports what it got
  EXPECT_EQ(std::string(buf, got), "6789");
  SInt64 mark = 0;
  EXPECT_EQ(FSGetForkPosition(fork, &mark), noErr);
  EXPECT_EQ(mark, 10);
  // A negative offset from the start is posErr; a mark beyond the end is eofErr.
  EXPECT_EQ(FSReadFork(fork, fsFromStart, -1, 1, buf, &got), posErr);
  EXPECT_EQ(FSSetForkPosition(fork, fsFromStart, 11), eofErr);
  EXPECT_EQ(FSSetForkPosition(fork, fsFromStart, 4), noErr);

  // Writes ab over bytes 4 and 5, leaving the mark at 6.
  EXPECT_EQ(FSWriteFork(fork, fsAtMark, 0, 2, "ab", &got), noErr);
  EXPECT_EQ(got, 2u);
  // The end is at 10, so offset 12: bytes 10 and 11 are zero-filled and the size becomes 13.
  EXPECT_EQ(FSWriteFork(fork, fsFromLEOF, 2, 1, "Z", &got), noErr);  // past the end extends
  SInt64 size = 0;
  EXPECT_EQ(FSGetForkSize(fork, &size), noErr);
  EXPECT_EQ(size, 13);
  EXPECT_EQ(ReadText(dir.File("f")), std::string("0123ab6789\0\0Z", 13));

  // Truncating pulls a mark beyond the new end back to it.
  EXPECT_EQ(FSSetForkSize(fork, fsFromStart, 5), noErr);
  EXPECT_EQ(FSGetForkPosition(fork, &mark), noErr);
  // The mark was 13; truncating to 5 pulls it back to 5.
  EXPECT_EQ(mark, 5);
  EXPECT_EQ(ReadText(dir.File("f")), "0123a");
  EXPECT_EQ(FSFlushFork(fork), noErr);
  EXPECT_EQ(FSCloseFork(fork), noErr);
  // Once closed the fork number is no longer valid for closing or reading.
  EXPECT_EQ(FSCloseFork(fork), rfNumErr);
  EXPECT_EQ(FSReadFork(fork, fsFromStart, 0, 1, buf, &got), rfNumErr);

  // The parameter-block form carries the position back.
  FSForkIOParam pb{};
  pb.ref = &file;
  pb.permissions = fsRdPerm;
  ASSERT_EQ(PBOpenForkSync(&pb), noErr);
  pb.buffer = buf;
  pb.requestCount = 2;
  pb.positionMode = fsFromStart;
  // Offset 1, two bytes: 12; on return positionOffset holds the new mark, 3.
  pb.positionOffset = 1;
  EXPECT_EQ(PBReadForkSync(&pb), noErr);
  EXPECT_EQ(std::string(buf, pb.actualCount), "12");
  EXPECT_EQ(pb.positionOffset, 3);
  EXPECT_EQ(PBCloseForkSync(&pb), noErr);
}

TEST(PlatformFiles, ForkPermissionsAndSharing) {
  bz_test::TempDir dir;
  WriteText(dir.File("f"), "data");
  FSRef file = RefFor(dir.File("f"));
  FSRef folder = RefFor(dir.path());
  FSIORefNum reader = OpenData(file, fsRdPerm), writer = 0, second = 0;
  ByteCount n = 0;
  EXPECT_EQ(FSWriteFork(reader, fsFromStart, 0, 1, "x", &n), wrPermErr);
  // A read-only fork refuses both writing and resizing.
  EXPECT_EQ(FSSetForkSize(reader, fsFromStart, 0), wrPermErr);

  ASSERT_EQ(FSOpenFork(&file, 0, nullptr, fsRdWrPerm, &writer), noErr);
  // An exclusive writer blocks any other writer, shared or not.
  EXPECT_EQ(FSOpenFork(&file, 0, nullptr, fsRdWrPerm, &second), opWrErr);
  EXPECT_EQ(FSOpenFork(&file, 0, nullptr, fsRdWrShPerm, &second), opWrErr);
  FSIORefNum another = OpenData(file, fsRdPerm);  // readers are always welcome
  FSCloseFork(another);
  FSIORefNum current = OpenData(file, fsCurPerm);  // whatever is allowed: reading, beside a writer
  EXPECT_EQ(FSWriteFork(current, fsFromStart, 0, 1, "x", &n), wrPermErr);
  FSCloseFork(current);
  FSCloseFork(writer);
  // Shared writers can sit side by side but keep an exclusive writer out.
  FSIORefNum shared1 = OpenData(file, fsRdWrShPerm), shared2 = OpenData(file, fsRdWrShPerm);
  EXPECT_EQ(FSOpenFork(&file, 0, nullptr, fsRdWrPerm, &second), opWrErr);
  FSCloseFork(shared1);
  FSCloseFork(shared2);
  FSCloseFork(reader);
  // fsCurPerm asks for the most allowed; with no other opener that includes writing.
  current = OpenData(file, fsCurPerm);  // alone, it may write
  EXPECT_EQ(FSWriteFork(current, fsFromStart, 0, 1, "D", &n), noErr);
  FSCloseFork(current);
  EXPECT_EQ(ReadText(dir.File("f")), "Data");

  FSIORefNum fork = 0;
  EXPECT_EQ(FSOpenFork(&folder, 0, nullptr, fsRdPerm, &fork), notAFileErr);
  HFSUniStr255 named = Name("com.example.fork");
  EXPECT_EQ(FSOpenFork(&file, named.length, named.unicode, fsRdPerm, &fork), errFSForkNotFound);
  // 9 is not a permission value.
  EXPECT_EQ(FSOpenFork(&file, 0, nullptr, 9, &fork), paramErr);
}

TEST(PlatformFiles, ResourceForkIsAlwaysEmpty) {
  bz_test::TempDir dir;
  WriteText(dir.File("f"), "data");
  FSRef file = RefFor(dir.File("f"));
  HFSUniStr255 dataName{}, rsrcName{};
  ASSERT_EQ(FSGetDataForkName(&dataName), noErr);
  ASSERT_EQ(FSGetResourceForkName(&rsrcName), noErr);
  // The data fork's name is empty.
  EXPECT_EQ(dataName.length, 0);
  EXPECT_EQ(Utf8(rsrcName), "RESOURCE_FORK");

  FSIORefNum fork = 0;
  ASSERT_EQ(FSOpenFork(&file, rsrcName.length, rsrcName.unicode, fsRdWrPerm, &fork), noErr);
  SInt64 size = -1;
  EXPECT_EQ(FSGetForkSize(fork, &size), noErr);
  EXPECT_EQ(size, 0);
  char buf[4];
  // Made nonzero first, so the check for 0 shows the count was written.
  ByteCount got = 9;
  EXPECT_EQ(FSReadFork(fork, fsFromStart, 0, 4, buf, &got), eofErr);
  EXPECT_EQ(got, 0u);
  // A zero-length write and a size of 0 are accepted, since they leave the fork empty.
  EXPECT_EQ(FSWriteFork(fork, fsFromStart, 0, 0, buf, &got), noErr);
  EXPECT_EQ(FSSetForkSize(fork, fsFromStart, 0), noErr);
  // Linux has nowhere to keep resource data; that is said, not hidden.
  EXPECT_EQ(FSWriteFork(fork, fsFromStart, 0, 4, "rsrc", &got), paramErr);
  EXPECT_EQ(FSSetForkSize(fork, fsFromStart, 10), paramErr);
  EXPECT_EQ(FSCloseFork(fork), noErr);
  EXPECT_EQ(ReadText(dir.File("f")), "data");
  // The resource fork is treated as always present, so making it gives errFSForkExists.
  EXPECT_EQ(FSCreateFork(&file, rsrcName.length, rsrcName.unicode), errFSForkExists);

  // Only the data fork is listed.
  CatPositionRec it{};
  SInt64 forkSize = 0;
  HFSUniStr255 forkName{};
  // One data fork of 4 bytes, named with the empty name; the next call ends the listing.
  EXPECT_EQ(FSIterateForks(&file, &it, &forkName, &forkSize, nullptr), noErr);
  EXPECT_EQ(forkName.length, 0);
  EXPECT_EQ(forkSize, 4);
  EXPECT_EQ(FSIterateForks(&file, &it, &forkName, &forkSize, nullptr), errFSNoMoreItems);
}

TEST(PlatformFiles, FullDiskHookStopsWritesPartway) {
  bz_test::TempDir dir;
  WriteText(dir.File("f"), "");
  FSRef file = RefFor(dir.File("f"));
  FSIORefNum fork = OpenData(file, fsRdWrPerm);
  // Six more bytes may be written from here on.
  PL_FailWritesAfterBytes(6);
  ByteCount got = 0;
  EXPECT_EQ(FSWriteFork(fork, fsAtMark, 0, 4, "abcd", &got), noErr);
  // 4 of the 6 are used, so only 2 of efgh land, with dskFulErr and a count of 2.
  EXPECT_EQ(FSWriteFork(fork, fsAtMark, 0, 4, "efgh", &got), dskFulErr);
  EXPECT_EQ(got, 2u);
  // Nothing is left to write, so even one byte fails.
  EXPECT_EQ(FSWriteFork(fork, fsAtMark, 0, 1, "i", &got), dskFulErr);
  PL_FailWritesAfterBytes(-1);
  EXPECT_EQ(FSWriteFork(fork, fsAtMark, 0, 1, "i", &got), noErr);
  FSCloseFork(fork);
  // The mark moved only 2 after the partial write, so i lands at offset 6: abcdefi.
  EXPECT_EQ(ReadText(dir.File("f")), "abcdefi");
}

// Within one file system the kernel copies; from the temporary folder to the shared-memory one (another
// device, where copy_file_range refuses) and with no buffer given, the bytes go through memory. Either way
// the copy is exact, a source that ends early says so, and the full-disk hook stops it where it says.
TEST(PlatformFiles, CopyForkBytesWithinAndAcrossDevices) {
  bz_test::TempDir dir;
  const bool haveShm = access("/dev/shm", W_OK) == 0;
  // With no writable /dev/shm the folder is made at an empty base, and the device check just below
  // is skipped.
  bz_test::TempDir shm(haveShm ? "/dev/shm" : "");
  struct stat here {}, there {};
  ASSERT_EQ(stat(dir.path().c_str(), &here), 0);
  ASSERT_EQ(stat(shm.path().c_str(), &there), 0);
  if (haveShm) {
    EXPECT_NE(here.st_dev, there.st_dev);
  }
  // A little over 3 MiB, so a copy through the 1 MiB buffer takes several rounds and ends on a
  // partial one.
  std::string content(3 * 1024 * 1024 + 777, '\0');
  uint32_t x = 12345;
  for (char &c : content) {
    // A xorshift step; each byte is the top byte of the state, so a misplaced chunk shows as a
    // mismatch.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = char(x >> 24);
  }
  const SInt64 size = SInt64(content.size());
  std::vector<char> buffer(1024 * 1024);
  const struct {
    std::string source, target;
    bool withBuffer;
  } cases[] = {{dir.File("a"), dir.File("a.copy"), true},
               {dir.File("b"), shm.File("b.copy"), true},
               {dir.File("c"), shm.File("c.copy"), false},
               {shm.File("d"), shm.File("d.copy"), true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.target);
    WriteText(c.source, content);
    WriteText(c.target, "");
    const FSIORefNum from = OpenData(RefFor(c.source), fsRdPerm), to = OpenData(RefFor(c.target), fsRdWrPerm);
    void *room = c.withBuffer ? buffer.data() : nullptr;
    const ByteCount roomSize = c.withBuffer ? buffer.size() : 0;
    ByteCount got = 0;
    EXPECT_EQ(PL_CopyForkBytes(from, 0, to, 0, content.size(), room, roomSize, &got), noErr);
    EXPECT_EQ(got, content.size());
    // A piece from the middle, appended; the marks follow the bytes.
    EXPECT_EQ(PL_CopyForkBytes(from, 1000, to, size, 300000, room, roomSize, &got), noErr);
    SInt64 mark = 0;
    EXPECT_EQ(FSGetForkPosition(to, &mark), noErr);
    // The target's mark is at size + 300000 and the source's at 1000 + 300000 = 301000.
    EXPECT_EQ(mark, size + 300000);
    EXPECT_EQ(FSGetForkPosition(from, &mark), noErr);
    EXPECT_EQ(mark, 301000);
    // The source ends 4 bytes into the request.
    EXPECT_EQ(PL_CopyForkBytes(from, size - 4, to, size + 300000, 10, room, roomSize, &got), eofErr);
    // The 4 bytes that exist are copied to the target's end before eofErr.
    EXPECT_EQ(got, 4u);
    // A zero-length copy at the source's end is noErr.
    EXPECT_EQ(PL_CopyForkBytes(from, size, to, 0, 0, room, roomSize, &got), noErr);
    EXPECT_EQ(ReadText(c.target), content + content.substr(1000, 300000) + content.substr(content.size() - 4));
    // The disk "fills" 200000 bytes into a copy over the start.
    EXPECT_EQ(FSSetForkSize(to, fsFromStart, 0), noErr);
    PL_FailWritesAfterBytes(200000);
    EXPECT_EQ(PL_CopyForkBytes(from, 0, to, 0, content.size(), room, roomSize, &got), dskFulErr);
    // The copy stops exactly at the hook's 200000 bytes.
    EXPECT_EQ(got, 200000u);
    EXPECT_EQ(PL_CopyForkBytes(from, 0, to, 200000, 1, room, roomSize, &got), dskFulErr);
    // The budget is spent, so the next one-byte copy writes nothing.
    EXPECT_EQ(got, 0u);
    PL_FailWritesAfterBytes(-1);
    EXPECT_EQ(ReadText(c.target), content.substr(0, 200000));
    // Forks open the wrong way round.
    EXPECT_EQ(PL_CopyForkBytes(to, 0, from, 0, 1, room, roomSize, &got), wrPermErr);
    FSCloseFork(from);
    FSCloseFork(to);
    const FSIORefNum writeOnly = OpenData(RefFor(c.source), fsWrPerm), target = OpenData(RefFor(c.target), fsRdWrPerm);
    // A source opened write-only cannot be read: permErr.
    EXPECT_EQ(PL_CopyForkBytes(writeOnly, 0, target, 0, 1, room, roomSize, &got), permErr);
    // Fork number 0 gives rfNumErr though the source is still unreadable, so the bad number is
    // found before the permission.
    EXPECT_EQ(PL_CopyForkBytes(writeOnly, 0, 0, 0, 1, room, roomSize, &got), rfNumErr);
    FSCloseFork(writeOnly);
    FSCloseFork(target);
  }
}

TEST(PlatformFiles, ConcurrentReadersSeeTheirOwnBytes) {
  bz_test::TempDir dir;
  const size_t kBlock = 4096, kBlocks = 64;
  std::string content(kBlock * kBlocks, '\0');
  // The i / kBlock term makes each block differ; byte 0 of block 0 is 0 and byte 0 of block 1 is
  // (28672 + 1) & 0xFF = 1.
  for (size_t i = 0; i < content.size(); ++i) content[i] = char((i * 7 + i / kBlock) & 0xFF);
  WriteText(dir.File("movie"), content);
  FSRef file = RefFor(dir.File("movie"));
  FSIORefNum sharedFork = OpenData(file, fsRdPerm);

  const int kThreads = 8;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Half the threads share one fork, the rest open their own.
      FSIORefNum fork = (t % 2 == 0) ? sharedFork : 0;
      if (fork == 0 && FSOpenFork(&file, 0, nullptr, fsRdPerm, &fork) != noErr) {
        ++failures;
        return;
      }
      std::vector<char> buf(kBlock);
      for (int round = 0; round < 200; ++round) {
        // Spreads the threads over different blocks in each round.
        size_t block = size_t(t * 31 + round * 17) % kBlocks;
        ByteCount got = 0;
        // A failure is counted and not asserted here, since the check runs on another thread.
        if (FSReadFork(fork, fsFromStart, SInt64(block * kBlock), ByteCount(kBlock), buf.data(), &got) != noErr ||
            got != kBlock || std::memcmp(buf.data(), content.data() + block * kBlock, kBlock) != 0)
          ++failures;
      }
      // Only forks this thread opened are closed; the shared one is closed once all threads are
      // joined.
      if (fork != sharedFork) FSCloseFork(fork);
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(FSCloseFork(sharedFork), noErr);
}

TEST(PlatformFiles, IteratorsListByNameInBatches) {
  bz_test::TempDir dir;
  // The files are made in mixed order; B sorts before a, as the expected list shows, so the order
  // is by byte value, not by case-folded name.
  for (const char *n : {"c", "a", "B", "b.mov", "a 2"}) WriteText(dir.File(n), n);
  mkdir(dir.File("dir").c_str(), 0755);
  FSRef folder = RefFor(dir.path());
  FSIterator it = nullptr;
  ASSERT_EQ(FSOpenIterator(&folder, kFSIterateFlat, &it), noErr);

  std::vector<std::string> seen;
  const ItemCount kBatch = 4;
  FSRef refs[kBatch];
  HFSUniStr255 names[kBatch];
  FSCatalogInfo infos[kBatch];
  ItemCount count = 0;
  // Set first, so EXPECT_FALSE shows the call wrote it.
  Boolean changed = 1;
  OSErr err;
  int calls = 0;
  // Six entries in batches of 4 come in 2 calls, 4 and then 2; the third call gives
  // errFSNoMoreItems with a count of 0.
  while ((err = FSGetCatalogInfoBulk(it, kBatch, &count, &changed, kFSCatInfoNodeFlags | kFSCatInfoDataSizes, infos,
                                     refs, nullptr, names)) == noErr) {
    ++calls;
    EXPECT_FALSE(changed);
    for (ItemCount i = 0; i < count; ++i) {
      seen.push_back(Utf8(names[i]));
      EXPECT_EQ(PathOf(refs[i]), dir.File(seen.back()));
      bool isDir = seen.back() == "dir";
      EXPECT_EQ((infos[i].nodeFlags & kFSNodeIsDirectoryMask) != 0, isDir);
      if (!isDir) {
        // Each file holds its own name, so its size is the name's length.
        EXPECT_EQ(infos[i].dataLogicalSize, seen.back().size());
      }
    }
  }
  EXPECT_EQ(err, errFSNoMoreItems);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"B", "a", "a 2", "b.mov", "c", "dir"}));
  EXPECT_EQ(FSCloseIterator(it), noErr);

  // Objects that vanish after the snapshot are skipped; a changed folder is reported.
  ASSERT_EQ(FSOpenIterator(&folder, kFSIterateFlat, &it), noErr);
  // Removed after the iterator opened, so B is skipped and a comes first, with changed set.
  unlink(dir.File("B").c_str());
  ASSERT_EQ(FSGetCatalogInfoBulk(it, 1, &count, &changed, 0, nullptr, nullptr, nullptr, names), noErr);
  EXPECT_EQ(Utf8(names[0]), "a");
  EXPECT_TRUE(changed);
  // A batch of 0 is refused with errFSBadItemCount.
  EXPECT_EQ(FSGetCatalogInfoBulk(it, 0, &count, nullptr, 0, nullptr, nullptr, nullptr, names), errFSBadItemCount);
  FSCloseIterator(it);

  FSRef file = RefFor(dir.File("c"));
  EXPECT_EQ(FSOpenIterator(&file, kFSIterateFlat, &it), errFSNotAFolder);
  // Only flat listing is supported.
  EXPECT_EQ(FSOpenIterator(&folder, kFSIterateSubtree, &it), errFSIteratorNotSupported);
}

TEST(PlatformFiles, VolumesAreListedAndDescribed) {
  bz_test::TempDir dir;
  FSRef folder = RefFor(dir.path());
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&folder, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr), noErr);

  bool found = false;
  // Volume indexes start at 1; the loop ends at the first nsvErr.
  ItemCount index = 1;
  for (;; ++index) {
    FSVolumeRefNum vol = 0;
    FSVolumeInfo vinfo{};
    HFSUniStr255 name{};
    FSRef root{};
    OSErr err = FSGetVolumeInfo(kFSInvalidVolumeRefNum, index, &vol, kFSVolInfoSizes | kFSVolInfoFSInfo, &vinfo, &name,
                                &root);
    if (err == nsvErr) break;
    ASSERT_EQ(err, noErr);
    EXPECT_GT(name.length, 0);
    FSCatalogInfo rootInfo{};
    ASSERT_EQ(FSGetCatalogInfo(&root, kFSCatInfoNodeID | kFSCatInfoVolume, &rootInfo, nullptr, nullptr, nullptr),
              noErr);
    EXPECT_EQ(rootInfo.nodeID, fsRtDirID);
    EXPECT_EQ(rootInfo.volume, vol);
    // Only the volume holding the temporary folder is checked for sizes and a file system ID.
    if (vol == info.volume) {
      found = true;
      EXPECT_GT(vinfo.totalBytes, 0u);
      EXPECT_LE(vinfo.freeBytes, vinfo.totalBytes);
      EXPECT_NE(vinfo.filesystemID, 0);
    }
  }
  // An index above 1 means at least one volume was listed.
  EXPECT_GT(index, 1u);
  EXPECT_TRUE(found);
  EXPECT_EQ(FSGetVolumeInfo(kFSInvalidVolumeRefNum, 0, nullptr, 0, nullptr, nullptr, nullptr), nsvErr);
  // Index 0 with no volume number, and an unknown volume number, both give nsvErr.
  EXPECT_EQ(FSGetVolumeInfo(-30000, 0, nullptr, 0, nullptr, nullptr, nullptr), nsvErr);

  GetVolParmsInfoBuffer parms{};
  ASSERT_EQ(FSGetVolumeParms(info.volume, &parms, sizeof parms), noErr);
  // The parameters report version 4.
  EXPECT_EQ(parms.vMVersion, 4);
  EXPECT_EQ(parms.vMAttrib & 0x6000, 0);  // no classic move-rename or server copy
  ASSERT_NE(parms.vMDeviceID, nullptr);
  // A null buffer is paramErr.
  EXPECT_EQ(FSGetVolumeParms(info.volume, nullptr, 32), paramErr);
  EXPECT_EQ(FSFlushVolume(info.volume), noErr);
}

class SpecialFolders : public ::testing::Test {
 protected:
  // Declared before home_, so it is built first and its path exists when home_ uses it, and
  // destroyed after home_.
  bz_test::TempDir dir_;
  bz_test::FakeHome home_{dir_.path()};
};

TEST_F(SpecialFolders, FoundInTheXdgPlaces) {
  FSRef ref{};
  struct Case {
    OSType type;
    std::string path;
  } cases[] = {
      {kPreferencesFolderType, dir_.File(".config/brizel")},
      {kLogsFolderType, dir_.File(".local/state/brizel/logs")},
      {kMovieDocumentsFolderType, dir_.File("Videos")},
      {kTrashFolderType, dir_.File(".local/share/Trash")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    // Without kCreateFolder the folder is not found until kCreateFolder has made it.
    EXPECT_EQ(FSFindFolder(kUserDomain, c.type, kDontCreateFolder, &ref), fnfErr);
    ASSERT_EQ(FSFindFolder(kUserDomain, c.type, kCreateFolder, &ref), noErr);
    EXPECT_EQ(PathOf(ref), c.path);
    EXPECT_EQ(FSFindFolder(kUserDomain, c.type, kDontCreateFolder, &ref), noErr);
  }
  ASSERT_EQ(FSFindFolder(kUserDomain, kUserTemporaryItemsFolderType, kCreateFolder, &ref), noErr);
  // Temporary items go to tmp under the fake home.
  EXPECT_EQ(PathOf(ref), dir_.File("tmp"));

  // The videos folder named in user-dirs.dirs wins over the default.
  mkdir(dir_.File("Films").c_str(), 0755);
  // The comment line is skipped and $HOME stands for the fake home.
  WriteText(dir_.File(".config/user-dirs.dirs"), "# comment\nXDG_VIDEOS_DIR=\"$HOME/Films\"\n");
  // Films already exists, so kDontCreateFolder finds it.
  ASSERT_EQ(FSFindFolder(kUserDomain, kMovieDocumentsFolderType, kDontCreateFolder, &ref), noErr);
  EXPECT_EQ(PathOf(ref), dir_.File("Films"));

  // The trash of the home volume, asked for by that volume's number.
  FSCatalogInfo info{};
  FSRef home = RefFor(dir_.path());
  ASSERT_EQ(FSGetCatalogInfo(&home, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr), noErr);
  // The home volume's number takes the place of kUserDomain.
  ASSERT_EQ(FSFindFolder(info.volume, kTrashFolderType, kDontCreateFolder, &ref), noErr);
  EXPECT_EQ(PathOf(ref), dir_.File(".local/share/Trash"));

  // The classic and system domains and an unknown folder type give fnfErr, even with
  // kCreateFolder.
  EXPECT_EQ(FSFindFolder(kClassicDomain, kTrashFolderType, kCreateFolder, &ref), fnfErr);
  EXPECT_EQ(FSFindFolder(kSystemDomain, kFrameworksFolderType, kCreateFolder, &ref), fnfErr);
  EXPECT_EQ(FSFindFolder(kUserDomain, 'zzzz', kCreateFolder, &ref), fnfErr);
}

}  // namespace
