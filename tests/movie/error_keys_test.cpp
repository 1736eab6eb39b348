// The movie and sound libraries' error keys.
#include "movie/aiff_export_import.h"
#include "movie/atom_containers.h"

#include "support/cf_check.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  OSStatus error;
  const char *key;
};

TEST(MovieErrorKeys, MovieLibraryTable) {
  // Codes 11000 through 11023 appear, except 11017 and 11021, plus 22000. Codes outside the
  // assigned set and 22000 expect the generic unknown key. The pairs 11008/11009, 11016/11018 and
  // 11020/11022 each expect one shared key.
  const Case cases[] = {
      {11000, "GL UnknownErr"},
      {11001, "QT LowVersionErr"},
      {11002, "QT NoControllerOpenedErr"},
      {11003, "QT ComponentDidntHandleRequestErr"},
      {11004, "QT NoComponentFoundErr"},
      {11005, "QT DataRefIndexNotInMediaErr"},
      {11006, "QT CouldNotOpenMovieFileErr"},
      {11007, "QT CouldNotGetAllMovieFileReferencesErr"},
      {11008, "QT CouldNotDeleteMovieFileErr"},
      {11009, "QT CouldNotDeleteMovieFileErr"},
      {11010, "QT DataRefNotFileErr"},
      {11011, "QT NoVideoTrackErr"},
      {11012, "GL UnknownErr"},
      {11013, "QT UnknownTimeScaleErr"},
      {11014, "GL UnknownErr"},
      {11015, "QT MdatHeaderErr"},
      {11016, "QT AtomErr"},
      {11018, "QT AtomErr"},
      {11019, "QT OddWidthErr"},  // an odd picture width, refused at opening
      {11020, "QT LibErr"},
      {11022, "QT LibErr"},
      {11023, "GL UnknownErr"},
      {22000, "GL UnknownErr"},
  };
  // Key starts as nullptr, so a code that sets nothing shows up as a mismatch rather than as a
  // stale value from the previous row.
  for (const Case &c : cases) {
    CFStringRef key = nullptr;
    QT_GetLibErrorKey(c.error, &key);
    // CFText turns the returned CFStringRef into comparable text; streaming c.error labels the
    // failing row.
    EXPECT_EQ(bz_test::CFText(key), c.key) << c.error;
  }
}

TEST(MovieErrorKeys, AIFFTable) {
  // 19000 and 19003 sit on either side of the two assigned sound codes. 22000 comes from another
  // range. All three expect the generic unknown key.
  const Case cases[] = {{19000, "GL UnknownErr"},
                        {19001, "IA SoundExportCompNotFoundErr"},
                        {19002, "IA SoundImportCompNotFoundErr"},
                        {19003, "GL UnknownErr"},
                        {22000, "GL UnknownErr"}};
  for (const Case &c : cases) {
    CFStringRef key = nullptr;
    IA_GetLibErrorKey(c.error, &key);
    EXPECT_EQ(bz_test::CFText(key), c.key) << c.error;
  }
}

}  // namespace
