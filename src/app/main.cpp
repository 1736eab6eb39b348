// Brizel.
#include "app/app_startup.h"
#include "platform/ui/application.h"

// Quiets standard output unless tracing is on, then runs the application.
int main(int argc, char **argv) {
  PL_QuietStandardOutputUnlessTraced();
  return BZ_Main(argc, argv);
}
