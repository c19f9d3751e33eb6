// main() of the two races programs. One runs with -Xcheck:jni and the default collector;
// the other (QV_RACES_UNCHECKED) without the checks, which then neither catch a wrong release
// nor copy arrays, so a fault shows as a user's program would meet it (a crash in the
// collector or in free, or a leak), and with the serial collector, whose own native memory
// does not grow with the reference stores another thread makes, so the races tests can
// measure the module's.
#include <gtest/gtest.h>

#include "harness/jvm.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qvtest::JvmConfig config;
#ifdef QV_RACES_UNCHECKED
  config.check_jni = false;
  config.extra_options.push_back("-XX:+UseSerialGC");
#endif
  qvtest::InstallJvmTestEnvironment(config);
  return RUN_ALL_TESTS();
}
