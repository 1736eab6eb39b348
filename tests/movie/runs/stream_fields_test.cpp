// Field-coded H.264 in an MP4, which has no 'fiel': only the stream says that its pictures are interlaced, top
// field first. The result of a run states the fields the project's settings give, which start from the
// stream's and follow what the user sets, so that players and editors do not take it for progressive.
#include "support/method_harness.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace bz_test;

TEST(StreamFields, ResultStatesTheProjectsFields) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  TempDir dir;
  const std::string src = dir.File("src.mp4");
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -threads 1 -f lavfi -i testsrc2=s=320x240:r=25 -vf setfield=tff "
                          "-frames:v 6 -threads 1 -c:v libx264 -preset veryfast -flags +ildct+ilme "
                          "-x264-params log-level=none:tff=1 " + ShellQuote(src)));
  ASSERT_EQ("tt", ProbeStream(src, "v:0")["field_order"]) << "the stream codes no fields";
  const std::vector<uint8_t> bytes = ReadWholeFile(src);
  const std::string fiel = "fiel";
  ASSERT_EQ(bytes.end(), std::search(bytes.begin(), bytes.end(), fiel.begin(), fiel.end())) << "the container states the fields";

  struct Case {
    const char *name;
    std::optional<std::pair<bool, bool>> fields;  // interlaced, top field first; none: as the project opens it
    const char *probed;                           // the result's field order as ffprobe reads it
  } const cases[] = {
      {"as opened", std::nullopt, "tb"},
      {"bottom first", std::make_pair(true, false), "bt"},
      {"progressive", std::make_pair(false, true), "progressive"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MethodRunOptions run;
    run.source = "src.mp4";
    run.workers = 2;
    run.projectFieldDefaults = true;
    run.inputFields = c.fields;
    const MethodRunResult r = RunMethodProject(dir, run);
    EXPECT_EQ(kBZ_ProjStateFinished, r.exec);
    EXPECT_EQ(noErr, r.save);
    EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter) << "the source was written";
    EXPECT_EQ(c.probed, ProbeStream(dir.File("out.mov"), "v:0")["field_order"]);
  }
}

}  // namespace
