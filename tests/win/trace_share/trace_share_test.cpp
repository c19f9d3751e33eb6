// Two processes sharing one trace file in turn, under Wine. Each process is the tracing
// tests' child program, playing a loaded module that writes scopes whose messages count up;
// they take turns (the first writes, then the second while the first holds the file open,
// then the first again, then the second), so every record of both lands whole, each
// process's in its own order, and the turns follow one another in the file. Wine's appends
// from two processes at the same moment are not atomic (it finds the end, then writes there),
// so this is about sharing and order, not concurrency: that is proved on Linux.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tracing_support.h"
#include "win_support.h"

namespace wintest {
namespace {

// The child program with its standard input and output on pipes.
class Child {
 public:
  explicit Child(const std::wstring& args) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE child_in = nullptr, child_out = nullptr;
    if (!CreatePipe(&child_in, &in_, &inherit, 0) || !CreatePipe(&out_, &child_out, &inherit, 0)) {
      ADD_FAILURE() << "CreatePipe: " << ErrorText();
      return;
    }
    SetHandleInformation(in_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = L"\"" + Join(ExeDir(), L"qv_win_trace_child.exe") + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = child_in;
    si.hStdOutput = child_out;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &process_))
      ADD_FAILURE() << "CreateProcessW: " << ErrorText();
    CloseHandle(child_in);
    CloseHandle(child_out);
  }
  ~Child() { Finish(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  DWORD pid() const { return process_.dwProcessId; }

  // The next line the child writes ("" when it ends first).
  std::string ReadLine() {
    std::string line;
    char c;
    DWORD got = 0;
    while (ReadFile(out_, &c, 1, &got, nullptr) && got == 1) {
      if (c == '\r') continue;
      line += c;
      if (c == '\n') break;
    }
    return line;
  }
  void WriteLine(const char* text) {
    DWORD put = 0;
    std::string line = std::string(text) + "\n";
    WriteFile(in_, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
  }
  // Closes its pipes and waits for it; its exit code.
  DWORD Finish() {
    if (in_) CloseHandle(in_);
    if (out_) CloseHandle(out_);
    in_ = out_ = nullptr;
    DWORD code = 1000;
    if (process_.hProcess) {
      WaitForSingleObject(process_.hProcess, INFINITE);
      GetExitCodeProcess(process_.hProcess, &code);
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
      process_.hProcess = process_.hThread = nullptr;
      code_ = code;
    }
    return code_;
  }

 private:
  HANDLE in_ = nullptr, out_ = nullptr;
  PROCESS_INFORMATION process_ = {};
  DWORD code_ = 1000;
};

// One turn as it is found in the file: a thread and the messages it wrote.
struct Turn {
  uint32_t thread = 0;
  long first = -1, last = -1;  // "scope <first>" to "scope <last>"
};

// The scopes in file order, grouped into turns; every scope must be enter "ChildScope",
// message "scope <i>" and leave, with no other thread's record inside it, and the messages of
// a turn must count up by one.
std::vector<Turn> Turns(const trc3::Trace& trace) {
  std::vector<Turn> turns;
  uint32_t open = 0;  // the thread inside a scope, 0 for none
  int at = 0;         // 1 after an enter, 2 after its message
  for (const trc3::Record& r : trace.records) {
    if (r.type == trc3::kDate || r.type == trc3::kTime || r.type == trc3::kContinuation) continue;
    if (r.type == trc3::kEnter) {
      EXPECT_EQ(at, 0) << "a scope opened inside another, at offset " << r.offset;
      EXPECT_EQ(r.payload, "ChildScope") << "at offset " << r.offset;
      open = r.thread;
      at = 1;
      continue;
    }
    EXPECT_EQ(r.thread, open) << "another process's record inside a scope, at offset " << r.offset;
    if (r.type == trc3::kMessage) {
      EXPECT_EQ(at, 1) << "at offset " << r.offset;
      EXPECT_EQ(r.payload.rfind("scope ", 0), 0u) << "at offset " << r.offset;
      const long n = strtol(r.payload.c_str() + 6, nullptr, 10);
      if (turns.empty() || turns.back().thread != r.thread) {
        turns.push_back(Turn{r.thread, n, n});
      } else {
        EXPECT_EQ(n, turns.back().last + 1) << "a message missing or out of order, at offset " << r.offset;
        turns.back().last = n;
      }
      at = 2;
    } else if (r.type == trc3::kLeave) {
      EXPECT_EQ(at, 2) << "at offset " << r.offset;
      at = 0;
      open = 0;
    } else {
      ADD_FAILURE() << "a record of type " << static_cast<int>(r.type) << " at offset " << r.offset;
    }
  }
  EXPECT_EQ(at, 0) << "the last scope did not close";
  return turns;
}

TEST(TraceShare, TwoProcessesTakeTurnsOnOneFile) {
  constexpr long kHalf = 500;  // scopes per turn: 1,500 records
  TracingScope scope;
  const std::wstring path = FreshTracePath("trace_share");
  ASSERT_EQ(SetTracingDword(L"DoTrace", 1), 0);
  ASSERT_EQ(SetTracingDword(L"NewFileAlways", 0), 0);
  ASSERT_EQ(SetTracingString(L"FileName", path), 0);

  const std::wstring args = L"scopes-pause " + std::to_wstring(kHalf);
  Child first(args);
  ASSERT_EQ(first.ReadLine(), "paused\n");
  Child second(args);  // opens the file the first holds open
  ASSERT_EQ(second.ReadLine(), "paused\n");
  first.WriteLine("go on");
  EXPECT_EQ(first.Finish(), 0u);
  second.WriteLine("go on");
  EXPECT_EQ(second.Finish(), 0u);

  trc3::Trace trace;
  ASSERT_TRUE(ReadTrace(path, &trace));
  EXPECT_FALSE(trace.damaged) << "at offset " << trace.damaged_at;
  EXPECT_FALSE(trace.truncated) << "at offset " << trace.truncated_at;
  ASSERT_EQ(trace.headers.size(), 1u) << "the first process's, at the start";
  EXPECT_EQ(trace.headers[0].offset, 0u);
  EXPECT_EQ(Payloads(trace, trc3::kContinuation).size(), 1u) << "the second process continued the file";

  const std::vector<Turn> turns = Turns(trace);
  ASSERT_EQ(turns.size(), 4u);
  const uint32_t a = turns[0].thread, b = turns[1].thread;
  EXPECT_NE(a, b);
  const Turn expected[] = {{a, 0, kHalf - 1}, {b, 0, kHalf - 1}, {a, kHalf, 2 * kHalf - 1}, {b, kHalf, 2 * kHalf - 1}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("turn " + std::to_string(i));
    EXPECT_EQ(turns[i].thread, expected[i].thread);
    EXPECT_EQ(turns[i].first, expected[i].first);
    EXPECT_EQ(turns[i].last, expected[i].last);
  }
  DeleteFileW(path.c_str());
}

}  // namespace
}  // namespace wintest
