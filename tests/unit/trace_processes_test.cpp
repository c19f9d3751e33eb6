// Several processes tracing into one file, with nothing between them but the file: each
// record is one write at the end, so none is torn or lost. The processes are the tracing
// tests' child program (qv_trace_child), which plays a loaded module writing scopes whose
// messages count up ("scope 0", "scope 1", ...), so every record of every process can be
// found again, whole and in order.
#include <gtest/gtest.h>

#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "trace/cipher.h"
#include "trace_test_support.h"
#include "trc3_reader.h"

extern char** environ;

namespace {

// A child with its standard input and output on pipes.
struct Child {
  pid_t pid = -1;
  FILE* in = nullptr;   // its stdin
  FILE* out = nullptr;  // its stdout
};

Child Spawn(const std::vector<std::string>& args) {
  Child c;
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) {
    ADD_FAILURE() << "pipe";
    return c;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int rc = posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  EXPECT_EQ(rc, 0) << args[0];
  c.in = fdopen(to_child[1], "w");
  c.out = fdopen(from_child[0], "r");
  return c;
}

// Closes the child's pipes and waits for it; its exit code (128 + signal if killed).
int Finish(Child& c) {
  if (c.in) fclose(c.in);
  if (c.out) fclose(c.out);
  c.in = c.out = nullptr;
  int status = 0;
  if (c.pid < 0 || waitpid(c.pid, &status, 0) != c.pid) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

std::string ReadLine(Child& c) {
  char line[64] = {0};
  if (!c.out || !fgets(line, sizeof line, c.out)) return "";
  return line;
}

trc3::Trace Read(const std::string& path) {
  trc3::Trace t;
  EXPECT_TRUE(trc3::ReadFile(path, QVTraceNS::DefaultTraceKey(), &t)) << path;
  return t;
}

// What one thread wrote, checked record by record: every scope is an enter "ChildScope",
// its message "scope <i>" with i counting up by one from `first`, and its leave; date and
// time records may stand between them. Returns the number of scopes.
long CheckScopes(const trc3::ThreadView& v, long first) {
  long next = first;
  int at = 0;  // 0: before an enter, 1: after it, 2: after its message
  for (const trc3::Event& e : v.events) {
    const trc3::Record& r = *e.record;
    switch (r.type) {
      case trc3::kDate:
      case trc3::kTime:
      case trc3::kContinuation:
        break;
      case trc3::kEnter:
        EXPECT_EQ(at, 0) << "enter out of place at offset " << r.offset;
        EXPECT_EQ(r.payload, "ChildScope") << "at offset " << r.offset;
        at = 1;
        break;
      case trc3::kMessage:
        EXPECT_EQ(at, 1) << "message out of place at offset " << r.offset;
        EXPECT_EQ(r.payload, "scope " + std::to_string(next)) << "at offset " << r.offset;
        ++next;
        at = 2;
        break;
      case trc3::kLeave:
        EXPECT_EQ(at, 2) << "leave out of place at offset " << r.offset;
        EXPECT_EQ(r.payload, "") << "at offset " << r.offset;
        at = 0;
        break;
      default:
        ADD_FAILURE() << "a record of type " << static_cast<int>(r.type) << " at offset " << r.offset;
    }
  }
  EXPECT_EQ(at, 0) << "the last scope did not close";
  return next - first;
}

class TraceProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseRealClocks();
    file_ = registry_.dir().File("shared.trc3");
  }
  void Tracing(bool continue_file) {
    std::vector<std::string> lines = {"\"DoTrace\"=dword:00000001", "\"FileName\"=\"" + file_ + "\""};
    if (continue_file) lines.push_back("\"NewFileAlways\"=dword:00000000");
    registry_.Tracing(lines);
  }
  qvtest::Registry registry_;
  std::string file_;
};

// Eight processes at once, 5,000 records each (1,668 scopes of three records), continuing
// one file: it begins with a header, each process marks its start with a header (it found
// the file empty; two that start at the same moment both may) or a continuation record, and
// every record of every process is there, whole, in its order.
// Each process writes half its scopes, waits until all have, and then all write the other
// half together.
TEST_F(TraceProcesses, EightProcessesContinuingOneFileLoseNothing) {
  constexpr int kProcesses = 8;
  constexpr long kHalf = 834;
  Tracing(true);
  std::vector<Child> children;
  for (int i = 0; i < kProcesses; ++i)
    children.push_back(Spawn({QV_TRACE_CHILD, "scopes-pause", std::to_string(kHalf)}));
  for (Child& c : children) EXPECT_EQ(ReadLine(c), "paused\n");
  for (Child& c : children) {
    fputs("go on\n", c.in);
    fflush(c.in);
  }
  for (Child& c : children) EXPECT_EQ(Finish(c), 0);

  const trc3::Trace t = Read(file_);
  EXPECT_FALSE(t.damaged) << "at offset " << t.damaged_at;
  EXPECT_FALSE(t.truncated) << "at offset " << t.truncated_at;
  ASSERT_GE(t.headers.size(), 1u);
  EXPECT_EQ(t.headers[0].offset, 0u);
  for (const trc3::Header& h : t.headers) EXPECT_TRUE(h.complete) << "header at offset " << h.offset;
  const auto views = trc3::ByThread(t);
  ASSERT_EQ(views.size(), static_cast<size_t>(kProcesses));
  size_t continuations = 0;
  for (const auto& v : views) {
    SCOPED_TRACE("thread " + std::to_string(v.thread));
    continuations += v.continuations;
    EXPECT_LE(v.continuations, 1u);
    EXPECT_EQ(CheckScopes(v, 0), 2 * kHalf);
    EXPECT_GE(v.enters + v.messages + v.leaves, 5000u);
  }
  EXPECT_EQ(t.headers.size() + continuations, static_cast<size_t>(kProcesses));
}

// A process that starts a new file ("NewFileAlways" unset) while another still traces into
// it empties the file and writes a header at its start, as a new file gets; the first
// process's later records follow its own, and the reader reads all of it.
TEST_F(TraceProcesses, NewFileEmptiesTheSharedFileAndWhatFollowsReads) {
  constexpr long kScopes = 300;
  Tracing(true);
  Child first = Spawn({QV_TRACE_CHILD, "scopes-pause", std::to_string(kScopes)});
  ASSERT_EQ(ReadLine(first), "paused\n");
  const trc3::Trace early = Read(file_);
  ASSERT_EQ(trc3::ByThread(early).size(), 1u);
  EXPECT_EQ(trc3::ByThread(early)[0].enters, static_cast<size_t>(kScopes));

  Tracing(false);
  Child second = Spawn({QV_TRACE_CHILD, "scopes", std::to_string(kScopes)});
  EXPECT_EQ(Finish(second), 0);
  fputs("go on\n", first.in);
  fflush(first.in);
  EXPECT_EQ(Finish(first), 0);

  const trc3::Trace t = Read(file_);
  EXPECT_FALSE(t.damaged) << "at offset " << t.damaged_at;
  EXPECT_FALSE(t.truncated) << "at offset " << t.truncated_at;
  ASSERT_EQ(t.headers.size(), 1u) << "the second process's header, at the start";
  EXPECT_EQ(t.headers[0].offset, 0u);
  const auto views = trc3::ByThread(t);
  ASSERT_EQ(views.size(), 2u);
  // In file order: the second process's scopes, then the first process's later ones.
  EXPECT_EQ(views[0].thread, static_cast<uint32_t>(second.pid));
  EXPECT_EQ(CheckScopes(views[0], 0), kScopes);
  EXPECT_EQ(views[1].thread, static_cast<uint32_t>(first.pid));
  EXPECT_EQ(CheckScopes(views[1], kScopes), kScopes) << "what the first process wrote before is gone";
  for (const auto& v : views) EXPECT_EQ(v.continuations, 0u);
}

}  // namespace
