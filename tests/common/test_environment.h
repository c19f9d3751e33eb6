// For tests whose meaning rests on the environment their ctest registration sets (the
// ENVIRONMENT property in the suite's .cmake fragment): they check it first, so a run by hand
// or a changed registration fails saying what is missing, instead of passing or failing for
// some other reason.
#ifndef QV_TESTS_COMMON_TEST_ENVIRONMENT_H
#define QV_TESTS_COMMON_TEST_ENVIRONMENT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace qvenv {

inline std::string Get(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

// The first directory of LD_LIBRARY_PATH is the one whose libqvfpdd.so (or none) the module's
// load of the reader library finds: it must end in `tail` (for instance "lib" or
// "lib/variants/none") and hold that library when `with_reader`, or not hold it.
inline ::testing::AssertionResult ReaderLibraryDirectory(const std::string& tail, bool with_reader,
                                                         const char* registered_in) {
  const std::string path = Get("LD_LIBRARY_PATH");
  const std::string first = path.substr(0, path.find(':'));
  struct stat st;
  const bool has_reader = !first.empty() && stat((first + "/libqvfpdd.so").c_str(), &st) == 0;
  const bool ends = first.size() >= tail.size() + 1 &&
                    first.compare(first.size() - tail.size() - 1, std::string::npos, "/" + tail) == 0;
  if (ends && has_reader == with_reader) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "LD_LIBRARY_PATH is \"" << path << "\": this test needs its first directory to be the build's "
         << tail << (with_reader ? ", holding libqvfpdd.so" : ", holding no libqvfpdd.so")
         << ". Its ctest registration (" << registered_in << ") sets that: run it through ctest.";
}

// Some directory of LD_LIBRARY_PATH holds `file` (a library the program does not link, which
// what it loads needs).
inline ::testing::AssertionResult LibraryOnPath(const std::string& file, const char* registered_in) {
  const std::string path = Get("LD_LIBRARY_PATH");
  struct stat st;
  for (size_t from = 0; from <= path.size();) {
    size_t to = path.find(':', from);
    if (to == std::string::npos) to = path.size();
    const std::string dir = path.substr(from, to - from);
    if (!dir.empty() && stat((dir + "/" + file).c_str(), &st) == 0) return ::testing::AssertionSuccess();
    from = to + 1;
  }
  return ::testing::AssertionFailure() << "LD_LIBRARY_PATH is \"" << path << "\": this test needs a directory of it to hold "
                                       << file << ". Its ctest registration (" << registered_in
                                       << ") sets that: run it through ctest.";
}

// A variable the registration sets to a value that must contain `part`.
inline ::testing::AssertionResult Contains(const char* name, const std::string& part, const char* registered_in) {
  const std::string value = Get(name);
  if (value.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << " is \"" << value << "\": this test needs it to contain \"" << part
                                       << "\". Its ctest registration (" << registered_in
                                       << ") sets that: run it through ctest.";
}

}  // namespace qvenv

#endif
