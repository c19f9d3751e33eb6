// Registry files too large for the fuzzer's inputs: the reader's limits hold on a thread
// whose stack is as small as a Java thread's.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "pal/posix/registry_parse.h"

namespace {

using pal::reg::Parse;
using pal::reg::Tree;

// Runs fn on a thread with a 1 MiB stack (the JVM's default thread stack size).
template <typename Fn>
void OnSmallStack(Fn fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1u << 20);
  pthread_t t;
  auto body = [](void* p) -> void* {
    (*static_cast<Fn*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, body, &fn), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

std::string Nested(size_t levels) {
  std::string s = "[HKEY_LOCAL_MACHINE\\SOFTWARE";
  for (size_t i = 1; i < levels; ++i) s += "\\k";
  return s + "]\r\n\"deep\"=dword:00000001\r\n";
}

const pal::reg::Value* Software(const Tree& tree, const char16_t* value) {
  const pal::reg::Key* k = tree.roots[pal::reg::kLocalMachine].Child(u"SOFTWARE");
  k = k ? k->Child(u"Quenvora") : nullptr;
  return k ? k->Find(value) : nullptr;
}

TEST(RegistryParseLimits, KeysNestedDeeperThanWindowsAllowsAreSkippedNotFollowed) {
  // A million levels once overflowed the stack while the tree was freed.
  const std::string text = "Windows Registry Editor Version 5.00\r\n" + Nested(1000000) +
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora]\r\n\"kept\"=dword:00000007\r\n" + Nested(512);
  bool done = false;
  OnSmallStack([&] {
    std::unique_ptr<Tree> tree = Parse(text.data(), text.size());
    const pal::reg::Value* kept = Software(*tree, u"kept");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->data[0], 7);
    // The 512-level key is kept, the deeper one is not.
    const pal::reg::Key* k = &tree->roots[pal::reg::kLocalMachine];
    size_t depth = 0;
    const pal::reg::Key* deepest = k;
    for (k = k->Child(u"SOFTWARE"); k; k = k->Child(u"k")) deepest = k, ++depth;
    EXPECT_EQ(depth, 512u);
    EXPECT_NE(deepest->Find(u"deep"), nullptr);
    done = true;
  });
  EXPECT_TRUE(done);
}

TEST(RegistryParseLimits, FileLargerThanTheLimitIsReadUpToIt) {
  std::string text = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora]\r\n\"first\"=dword:00000001\r\n";
  text += std::string(pal::reg::kMaxFileSize, ';');
  text += "\r\n\"past\"=dword:00000002\r\n";
  std::unique_ptr<Tree> tree = Parse(text.data(), text.size());
  EXPECT_NE(Software(*tree, u"first"), nullptr);
  EXPECT_EQ(Software(*tree, u"past"), nullptr);
}

// A file of many values in one key and many sibling keys in no order: every value is found
// by any letter case, a later line of the same name replaces the value in its place, a
// deletion removes it, and the subkeys come out sorted as Windows lists them.
TEST(RegistryParseLimits, ManyValuesAndKeysReadBackInTheirOrder) {
  constexpr int kCount = 40000;
  std::string text = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora]\r\n";
  for (int i = 0; i < kCount; ++i) text += "\"v" + std::to_string(i) + "\"=dword:" + std::to_string(i % 10) + "\r\n";
  // Replaced in place (other letter case), and deleted.
  text += "\"V7\"=dword:00000042\r\n\"v8\"=-\r\n";
  for (int i = 0; i < kCount; ++i) {
    const int k = static_cast<int>((static_cast<long long>(i) * 7919) % kCount);
    text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Keys\\k" + std::to_string(k) + "]\r\n";
  }
  text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Keys\\K5]\r\n\"in\"=dword:1\r\n";
  std::unique_ptr<Tree> tree = Parse(text.data(), text.size());
  const pal::reg::Key* q = tree->roots[pal::reg::kLocalMachine].Child(u"software");
  q = q ? q->Child(u"QUENVORA") : nullptr;
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(q->values.size(), static_cast<size_t>(kCount - 1));
  EXPECT_EQ(q->values[7].name, u"V7");
  EXPECT_EQ(q->values[7].data[0], 0x42);
  EXPECT_EQ(q->values[8].name, u"v9");
  EXPECT_EQ(q->Find(u"v8"), nullptr);
  const pal::reg::Value* last = q->Find(u"V39999");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->data[0], 9);
  const pal::reg::Key* keys = q->Child(u"keys");
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->subkeys.size(), static_cast<size_t>(kCount));
  for (size_t i = 1; i < keys->subkeys.size(); ++i)
    ASSERT_LT(keys->subkeys[i - 1]->name, keys->subkeys[i]->name) << i;
  const pal::reg::Key* k5 = keys->Child(u"k5");
  ASSERT_NE(k5, nullptr);
  EXPECT_EQ(k5->name, u"k5") << "the first spelling names the key";
  EXPECT_NE(k5->Find(u"in"), nullptr);
}

}  // namespace
