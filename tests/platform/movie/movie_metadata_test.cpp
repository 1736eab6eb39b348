// Metadata items of movies, tracks and media: added, read, changed and removed through metadata references,
// kept through the file (read back by our reader and by ffprobe), items of files written by ffmpeg, and
// damaged or foreign 'meta' atoms.
#include "platform/movie/movie_metadata.h"

#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/atoms.h"
#include "platform/movie/movie_model.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using bz_test::ShellQuote;

// One item as `ItemsOf` reads it back; `SameItems` compares all four fields, so a change to any of
// them counts as a different item.
struct MetaItem {
  std::string key;
  std::string value;
  UInt32 dataType;
  UInt32 locale;
};

// Every item of the reference (wildcard search) with its properties.
std::vector<MetaItem> ItemsOf(QTMetaDataRef ref) {
  // Starting from `kQTMetaDataItemUninitialized` makes the first call return the first item, and
  // each later call passes the previous item so the search continues after it.
  std::vector<MetaItem> items;
  QTMetaDataItem item = kQTMetaDataItemUninitialized;
  OSStatus err;
  // The loop stops on any status other than `noErr`; the check after the loop makes sure it
  // stopped because the items ran out, not because of some other error.
  while ((err = QTMetaDataGetNextItem(ref, kQTMetaDataStorageFormatWildcard, item, kQTMetaDataKeyFormatWildcard,
                                      nullptr, 0, &item)) == noErr) {
    MetaItem m{};
    // Key and value share one 256-byte buffer. `size` returns the bytes actually written, and
    // `assign(buffer, size)` keeps values with zero bytes, such as the binary "\x01\x00\x02", at
    // their full length.
    char buffer[256];
    ByteCount size = 0;
    EXPECT_EQ(noErr, QTMetaDataGetItemProperty(ref, item, kPropertyClass_MetaDataItem, kQTMetaDataItemPropertyID_Key,
                                               sizeof(buffer), buffer, &size));
    m.key.assign(buffer, size);
    EXPECT_EQ(noErr, QTMetaDataGetItemValue(ref, item, reinterpret_cast<UInt8 *>(buffer), sizeof(buffer), &size));
    m.value.assign(buffer, size);
    // Data type and locale are fixed 4-byte properties read straight into the `UInt32` fields, so
    // no size is asked for.
    EXPECT_EQ(noErr, QTMetaDataGetItemProperty(ref, item, kPropertyClass_MetaDataItem,
                                               kQTMetaDataItemPropertyID_DataType, 4, &m.dataType, nullptr));
    EXPECT_EQ(noErr, QTMetaDataGetItemProperty(ref, item, kPropertyClass_MetaDataItem,
                                               kQTMetaDataItemPropertyID_Locale, 4, &m.locale, nullptr));
    items.push_back(m);
  }
  EXPECT_EQ(kQTMetaDataNoMoreItemsErr, err);
  return items;
}

// Adds in QuickTime storage and key format only and returns the new item's number; the first test
// shows numbers start at 1 and follow the order of adding, across keys.
QTMetaDataItem Add(QTMetaDataRef ref, const std::string &key, const std::string &value, UInt32 type) {
  QTMetaDataItem item = 0;
  EXPECT_EQ(noErr, QTMetaDataAddItem(ref, kQTMetaDataStorageFormatQuickTime, kQTMetaDataKeyFormatQuickTime,
                                     reinterpret_cast<const UInt8 *>(key.data()), key.size(),
                                     reinterpret_cast<const UInt8 *>(value.data()), value.size(), type, &item));
  return item;
}

// Writes the movie back into the file at `path` through a writable data handler; the handler is
// closed before the data reference is disposed. A failed `ASSERT` here returns early and leaves
// the file as it was.
void UpdateStoredMovie(Movie movie, const std::string &path) {
  Handle dataRef = nullptr;
  OSType type = 0;
  ASSERT_EQ(noErr, PL_NewDataReferenceFromPath(path.c_str(), &dataRef, &type));
  DataHandler dh = nullptr;
  ASSERT_EQ(noErr, OpenMovieStorage(dataRef, type, kDataHCanWrite, &dh));
  EXPECT_EQ(noErr, UpdateMovieInStorage(movie, dh));
  EXPECT_EQ(noErr, CloseMovieStorage(dh));
  DisposeHandle(dataRef);
}

// Compares position by position, so the same items in another order count as different; this makes
// the comparison check order kept through the file as well.
bool SameItems(const std::vector<MetaItem> &a, const std::vector<MetaItem> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].key != b[i].key || a[i].value != b[i].value || a[i].dataType != b[i].dataType ||
        a[i].locale != b[i].locale)
      return false;
  return true;
}

// Items added to the movie, its first track and that track's media are written to the file and
// must read back identical, in number, order and every property.
TEST(MovieMetaData, ItemsOfMovieTrackAndMediaSurviveTheFile) {
  bz_test::TempDir dir;
  std::string path = dir.File("meta.mov");
  bz_test::FixtureMovieInfo info;
  ASSERT_EQ(noErr, bz_test::WriteFixtureMovie(path, bz_test::FixtureMovieSpec{}, &info));
  Movie movie = nullptr;
  ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(path, &movie));
  Track video = GetMovieIndTrack(movie, 1);
  // One reference each for movie, track and media, in that order; the fixture file starts with no
  // items in any of them.
  QTMetaDataRef refs[3] = {};
  ASSERT_EQ(noErr, QTCopyMovieMetaData(movie, &refs[0]));
  ASSERT_EQ(noErr, QTCopyTrackMetaData(video, &refs[1]));
  ASSERT_EQ(noErr, QTCopyMediaMetaData(GetTrackMedia(video), &refs[2]));
  for (QTMetaDataRef ref : refs) EXPECT_TRUE(ItemsOf(ref).empty());

  // Movie: two values of one key (one with a locale), a second key, binary data with a zero byte.
  QTMetaDataItem a = Add(refs[0], "com.apple.quicktime.title", "Cleaned", kQTMetaDataTypeUTF8);
  // A second value under the same key makes a second item rather than replacing the first.
  QTMetaDataItem b = Add(refs[0], "com.apple.quicktime.title", "Gereinigt", kQTMetaDataTypeUTF8);
  Add(refs[0], "com.example.raw", std::string("\x01\x00\x02", 3), kQTMetaDataTypeBinary);
  EXPECT_EQ(1u, a);
  EXPECT_EQ(2u, b);
  // The locale is stored and read back as this exact 32-bit value and is checked against the item
  // read back below.
  UInt32 german = ('D' << 24) | ('E' << 16) | 0x0002;
  ASSERT_EQ(noErr, QTMetaDataSetItemProperty(refs[0], b, kPropertyClass_MetaDataItem,
                                             kQTMetaDataItemPropertyID_Locale, 4, &german));
  Add(refs[1], "com.example.track", "video", kQTMetaDataTypeUTF8);
  Add(refs[2], "com.example.media", std::string("\x00\x00\x01\x2C", 4), kQTMetaDataTypeSignedIntegerBE);

  // Searching by key finds the key's items only.
  const std::string title = "com.apple.quicktime.title";
  QTMetaDataItem found = 0;
  // Start item 0 begins the key search at the first item; passing `found` again continues after
  // it, so two title items are found and the third search ends with no-more-items, skipping the
  // raw key.
  ASSERT_EQ(noErr, QTMetaDataGetNextItem(refs[0], kQTMetaDataStorageFormatQuickTime, 0, kQTMetaDataKeyFormatQuickTime,
                                         reinterpret_cast<const UInt8 *>(title.data()), title.size(), &found));
  EXPECT_EQ(a, found);
  ASSERT_EQ(noErr, QTMetaDataGetNextItem(refs[0], kQTMetaDataStorageFormatQuickTime, found,
                                         kQTMetaDataKeyFormatQuickTime, reinterpret_cast<const UInt8 *>(title.data()),
                                         title.size(), &found));
  EXPECT_EQ(b, found);
  EXPECT_EQ(kQTMetaDataNoMoreItemsErr,
            QTMetaDataGetNextItem(refs[0], kQTMetaDataStorageFormatQuickTime, found, kQTMetaDataKeyFormatQuickTime,
                                  reinterpret_cast<const UInt8 *>(title.data()), title.size(), &found));

  // The items are taken before saving so they can be compared after reopening; the references are
  // released before the movie is written.
  std::vector<std::vector<MetaItem>> before;
  for (QTMetaDataRef ref : refs) before.push_back(ItemsOf(ref));
  ASSERT_EQ(3u, before[0].size());
  EXPECT_EQ(german, before[0][1].locale);
  for (QTMetaDataRef ref : refs) QTMetaDataRelease(ref);
  UpdateStoredMovie(movie, path);
  DisposeMovie(movie);

  // The old references were released, so fresh ones are copied from the reopened movie.
  ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(path, &movie));
  video = GetMovieIndTrack(movie, 1);
  ASSERT_EQ(noErr, QTCopyMovieMetaData(movie, &refs[0]));
  ASSERT_EQ(noErr, QTCopyTrackMetaData(video, &refs[1]));
  ASSERT_EQ(noErr, QTCopyMediaMetaData(GetTrackMedia(video), &refs[2]));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(SameItems(before[size_t(i)], ItemsOf(refs[i])));
  }
  // Removing renumbers the later items.
  ASSERT_EQ(noErr, QTMetaDataRemoveItem(refs[0], 1));
  std::vector<MetaItem> left = ItemsOf(refs[0]);
  ASSERT_EQ(2u, left.size());
  EXPECT_EQ("Gereinigt", left[0].value);
  for (QTMetaDataRef ref : refs) QTMetaDataRelease(ref);
  DisposeMovie(movie);

  // Without ffmpeg the test returns instead of skipping, so the checks above still count.
  if (!bz_test::RequireFfmpeg()) return;
  std::string out;
  // With `default=nw=1` ffprobe prints each format tag as `key=value`, so the title written by the
  // writer must appear as "title=Cleaned".
  ASSERT_EQ(0, bz_test::RunCommand("ffprobe -v error -show_entries format_tags -of default=nw=1 " + ShellQuote(path),
                                   &out));
  EXPECT_NE(std::string::npos, out.find("title=Cleaned")) << out;
}

// Tags written by ffmpeg with `use_metadata_tags` must come back as items with their own keys and
// values.
TEST(MovieMetaData, ItemsThatFfmpegWroteAreRead) {
  if (!bz_test::RequireFfmpeg()) return;
  bz_test::TempDir dir;
  std::string path = dir.File("ffmpeg.mov");
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=s=32x24:r=25:d=0.2 -c:v rawvideo "
                                   "-pix_fmt uyvy422 -metadata title=Hello -metadata com.example.key=Wert "
                                   "-movflags use_metadata_tags -threads 1 " + ShellQuote(path)));
  Movie movie = nullptr;
  ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(path, &movie));
  QTMetaDataRef ref = nullptr;
  ASSERT_EQ(noErr, QTCopyMovieMetaData(movie, &ref));
  std::vector<MetaItem> items = ItemsOf(ref);
  bool title = false, key = false;
  for (const MetaItem &m : items) {
    // The title must come back as UTF-8; the other key is matched on its value only.
    title = title || (m.key == "title" && m.value == "Hello" && m.dataType == kQTMetaDataTypeUTF8);
    key = key || (m.key == "com.example.key" && m.value == "Wert");
  }
  EXPECT_TRUE(title);
  EXPECT_TRUE(key);
  // An item added goes into the same atom, which ffprobe still reads.
  Add(ref, "com.example.added", "neu", kQTMetaDataTypeUTF8);
  QTMetaDataRelease(ref);
  // The movie is written back into the file ffmpeg made, and ffprobe must then read both the old
  // title and the added item.
  UpdateStoredMovie(movie, path);
  DisposeMovie(movie);
  std::string out;
  ASSERT_EQ(0, bz_test::RunCommand("ffprobe -v error -show_entries format_tags -of default=nw=1 " + ShellQuote(path),
                                   &out));
  EXPECT_NE(std::string::npos, out.find("title=Hello")) << out;
  EXPECT_NE(std::string::npos, out.find("com.example.added=neu")) << out;
}

// Each bad argument is refused with its own error and leaves the metadata unchanged.
TEST(MovieMetaData, BadCallsGiveTheirErrors) {
  Movie movie = NewMovie(0);
  // `ref` starts non-null so the next check shows that a failed copy sets the output to null.
  QTMetaDataRef ref = reinterpret_cast<QTMetaDataRef>(1);
  EXPECT_EQ(invalidMovie, QTCopyMovieMetaData(nullptr, &ref));
  EXPECT_EQ(nullptr, ref);
  EXPECT_EQ(invalidTrack, QTCopyTrackMetaData(nullptr, &ref));
  QTMetaDataItem item = 7;
  EXPECT_EQ(kQTMetaDataInvalidMetaDataErr,
            QTMetaDataGetNextItem(nullptr, kQTMetaDataStorageFormatWildcard, 0, 0, nullptr, 0, &item));
  // Of the five adds below, the iTunes and user-data storages are refused for storage, an iTunes
  // long-form key in QuickTime storage is refused for key format, and an empty or null key gives
  // `paramErr`.
  ASSERT_EQ(noErr, QTCopyMovieMetaData(movie, &ref));
  QTMetaDataItem added = Add(ref, "k", "value", kQTMetaDataTypeUTF8);
  const UInt8 key[] = {'k'}, value[] = {'v'};
  struct AddCase {
    OSType storage, keyFormat;
    const UInt8 *key;
    ByteCount keySize;
    OSStatus expected;
  } adds[] = {
      {kQTMetaDataStorageFormatiTunes, kQTMetaDataKeyFormatiTunesShortForm, key, 1, kQTMetaDataInvalidStorageFormatErr},
      {kQTMetaDataStorageFormatUserData, kQTMetaDataKeyFormatUserData, key, 1, kQTMetaDataInvalidStorageFormatErr},
      {kQTMetaDataStorageFormatQuickTime, kQTMetaDataKeyFormatiTunesLongForm, key, 1, kQTMetaDataInvalidKeyFormatErr},
      {kQTMetaDataStorageFormatQuickTime, kQTMetaDataKeyFormatQuickTime, key, 0, paramErr},
      {kQTMetaDataStorageFormatQuickTime, kQTMetaDataKeyFormatQuickTime, nullptr, 1, paramErr},
  };
  for (const AddCase &c : adds)
    EXPECT_EQ(c.expected, QTMetaDataAddItem(ref, c.storage, c.keyFormat, c.key, c.keySize, value, 1, 1, &item))
        << c.storage << " " << c.keyFormat;
  // None of the refused adds created an item; only the one added earlier is there.
  EXPECT_EQ(1u, ItemsOf(ref).size());

  char small[3];
  ByteCount needed = 0;
  // "value" is 5 bytes, so a 3-byte buffer is refused, but `needed` still reports 5.
  EXPECT_EQ(kQTPropertyBadValueSizeErr, QTMetaDataGetItemValue(ref, added, reinterpret_cast<UInt8 *>(small),
                                                               sizeof(small), &needed));
  EXPECT_EQ(5u, needed);
  // Item numbers start at 1, so neither 0 nor the number after the last item names an item.
  EXPECT_EQ(kQTMetaDataInvalidItemErr, QTMetaDataGetItemValue(ref, 0, nullptr, 0, &needed));
  EXPECT_EQ(kQTMetaDataInvalidItemErr, QTMetaDataGetItemValue(ref, added + 1, nullptr, 0, &needed));
  EXPECT_EQ(kQTPropertyNotSupportedErr,
            QTMetaDataGetItemPropertyInfo(ref, added, 'idsc', kQTMetaDataItemPropertyID_Value, nullptr, nullptr, nullptr));
  // The key cannot be changed once added, and the locale must be given as exactly 4 bytes, so 2
  // are refused.
  EXPECT_EQ(kQTPropertyReadOnlyErr, QTMetaDataSetItemProperty(ref, added, kPropertyClass_MetaDataItem,
                                                              kQTMetaDataItemPropertyID_Key, 1, key));
  UInt16 shortLocale = 1;
  EXPECT_EQ(kQTPropertyBadValueSizeErr, QTMetaDataSetItemProperty(ref, added, kPropertyClass_MetaDataItem,
                                                                  kQTMetaDataItemPropertyID_Locale, 2, &shortLocale));
  UInt32 flags = 0;
  // The storage format can only be read, so its flags hold just can-get-now.
  ASSERT_EQ(noErr, QTMetaDataGetItemPropertyInfo(ref, added, kPropertyClass_MetaDataItem,
                                                 kQTMetaDataItemPropertyID_StorageFormat, nullptr, nullptr, &flags));
  EXPECT_EQ(UInt32(kComponentPropertyFlagCanGetNow), flags);
  QTMetaDataRelease(ref);
  DisposeMovie(movie);
}

// A movie whose 'meta' atom is the given payload.
Movie MovieWithMetaAtom(const std::vector<UInt8> &payload) {
  Movie movie = NewMovie(0);
  movie->extras.push_back(PL_RawAtom{'meta', payload});
  return movie;
}

TEST(MovieMetaData, DamagedOrForeignAtomsAreReportedAndKept) {
  // A good atom: 'hdlr' mdta, 'keys' with one key, 'ilst' with one item of it.
  Movie good = NewMovie(0);
  QTMetaDataRef ref = nullptr;
  ASSERT_EQ(noErr, QTCopyMovieMetaData(good, &ref));
  Add(ref, "key", "value", kQTMetaDataTypeUTF8);
  QTMetaDataRelease(ref);
  ASSERT_EQ(1u, good->extras.size());
  const std::vector<UInt8> atom = good->extras[0].payload;
  DisposeMovie(good);
  // Offsets: hdlr (8 + 25) at 0, keys at 33 (count at 33 + 12, first entry's size at 33 + 16), ilst at 33 + 23.
  const size_t keys = 33, ilst = keys + 8 + 4 + 4 + 11;
  // The layout is checked first, so a change in the written atom fails here instead of damaging
  // the wrong bytes.
  ASSERT_EQ(OSType('keys'), PL_GetBE32(atom.data() + keys + 4));
  ASSERT_EQ(OSType('ilst'), PL_GetBE32(atom.data() + ilst + 4));
  struct Damage {
    const char *name;
    size_t offset;
    UInt32 value;
    size_t cutTo;  // 0: no cut
    OSStatus expected;
  } cases[] = {
      {"key count past the atom", keys + 12, 9, 0, kPL_MovieAtomCountErr},
      {"key size past the atom", keys + 16, 4000, 0, kPL_MovieAtomErr},
      {"item of a missing key", ilst + 12, 2, 0, kPL_MovieSampleTableErr},
      {"child size past the atom", ilst, 500, 0, kPL_MovieAtomErr},
      {"cut inside the item list", 0, 0, ilst + 10, kPL_MovieAtomErr},
  };
  for (const Damage &d : cases) {
    SCOPED_TRACE(d.name);
    std::vector<UInt8> bytes = atom;
    // A case either cuts the atom short or writes one 32-bit value, never both.
    if (d.cutTo != 0) bytes.resize(d.cutTo);
    else PL_PutBE32(bytes.data() + d.offset, d.value);
    Movie movie = MovieWithMetaAtom(bytes);
    // Copying succeeds even on a damaged atom; the error shows once items are searched or added.
    ASSERT_EQ(noErr, QTCopyMovieMetaData(movie, &ref));
    QTMetaDataItem item = 0;
    // Search and add report the same error, and a failed add leaves the stored payload exactly as
    // it was.
    EXPECT_EQ(d.expected, QTMetaDataGetNextItem(ref, 0, 0, 0, nullptr, 0, &item));
    const UInt8 k[] = {'x'};
    EXPECT_EQ(d.expected, QTMetaDataAddItem(ref, kQTMetaDataStorageFormatQuickTime, kQTMetaDataKeyFormatQuickTime, k, 1,
                                            k, 1, 1, &item));
    EXPECT_TRUE(bytes == movie->extras[0].payload);  // left as it was
    QTMetaDataRelease(ref);
    DisposeMovie(movie);
  }

  // Another handler's atom offers no items and takes none.
  std::vector<UInt8> foreign = atom;
  // Offset 16 is the hdlr's handler type (8 header + 4 version and flags + 4 predefined), so the
  // atom now belongs to another handler.
  PL_PutBE32(foreign.data() + 16, 'mdir');
  Movie movie = MovieWithMetaAtom(foreign);
  ASSERT_EQ(noErr, QTCopyMovieMetaData(movie, &ref));
  EXPECT_TRUE(ItemsOf(ref).empty());
  const UInt8 k[] = {'x'};
  QTMetaDataItem item = 0;
  // The foreign atom refuses the add for storage format, and its bytes stay unchanged.
  EXPECT_EQ(kQTMetaDataInvalidStorageFormatErr, QTMetaDataAddItem(ref, kQTMetaDataStorageFormatQuickTime,
                                                                  kQTMetaDataKeyFormatQuickTime, k, 1, k, 1, 1, &item));
  EXPECT_TRUE(foreign == movie->extras[0].payload);
  QTMetaDataRelease(ref);
  DisposeMovie(movie);
}

}  // namespace
