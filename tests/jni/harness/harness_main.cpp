// main() of a JNI test program: gtest with the JVM environment.
#include <gtest/gtest.h>

#include "harness/jvm.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qvtest::InstallJvmTestEnvironment();
  return RUN_ALL_TESTS();
}
