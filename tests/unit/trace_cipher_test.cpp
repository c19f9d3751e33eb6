// The payload cipher: TEA with arithmetic right shifts, 64-bit cipher feedback restarted per
// record, the built-in key, and the key's text form. Known answers come from an independent
// implementation; with logical shifts the all-zero case would give the classic TEA vector
// 41EA3A0A 94BAA940 instead.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "trace/cipher.h"
#include "trace_test_support.h"

namespace {

using QVTraceNS::CTraceKey;

// The tests check the cipher from the inside out: single blocks against known answers, whole
// payloads with the built-in key, then the text form of keys. MakeKey fills the four key words and
// the two words of the initial block, which stay zero for the block tests because only payloads
// use them. Enciphering and deciphering work in place and keep the length, so tests that compare
// before and after hold copies.
CTraceKey MakeKey(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3, uint32_t iv0 = 0, uint32_t iv1 = 0) {
  CTraceKey key;
  key.k[0] = k0;
  key.k[1] = k1;
  key.k[2] = k2;
  key.k[3] = k3;
  key.iv[0] = iv0;
  key.iv[1] = iv1;
  return key;
}

TEST(TeaTest, KnownAnswers) {
  // y and z go in, ey and ez must come out. Words with the top bit set matter most, since there
  // the two kinds of shift part: 0x80000000 shifted right by 5 is 0xFC000000 arithmetically and
  // 0x04000000 logically.
  struct Case {
    CTraceKey key;
    uint32_t y, z, ey, ez;
  } const cases[] = {
      {MakeKey(0, 0, 0, 0), 0, 0, 0x1DEC4E94, 0xF9FEC492},
      {MakeKey(0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210), 0x80000000, 0xFFFFFFFF, 0xC57CC2D9, 0xFBA675F8},
      {MakeKey(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), 0x12345678, 0x9ABCDEF0, 0xD82E8DC7, 0x524C7A49},
      {MakeKey(0x6B2F9D41, 0xC3E8157A, 0x90D46E2B, 0x1F7AB3C8), 0x5E21C9A7, 0xA4F0367D, 0x67B78D2E, 0x462D3A55},
  };
  for (const Case& c : cases) {
    // The block is enciphered in place, so the case's own words are kept for the failure messages.
    uint32_t y = c.y, z = c.z;
    QVTraceNS::TeaEncipherBlock(c.key, &y, &z);
    EXPECT_EQ(y, c.ey) << std::hex << c.y;
    EXPECT_EQ(z, c.ez) << std::hex << c.z;
  }
}

// The high half of each byte comes first, so 0x7F gives "7f".
std::string Hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

TEST(PayloadCipherTest, BuiltInKeyKnownAnswers) {
  struct Case {
    std::string plain, cipher;
  } const cases[] = {
      {"QvfpddCapture", "7ffbd117315e6e27df24a102c7"},  // 13 bytes: a chunk of 8, one of 5
      {"03/07/24", "1ebe985762151f72"},
      {"x", "56"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b(c.plain.begin(), c.plain.end());
    QVTraceNS::EncipherPayload(b.data(), b.size());
    EXPECT_EQ(Hex(b), c.cipher) << c.plain;
    // Enciphering names no key and deciphering names the default one, so the round trip also shows
    // that both use the same key.
    QVTraceNS::DecipherPayload(QVTraceNS::DefaultTraceKey(), b.data(), b.size());
    EXPECT_EQ(std::string(b.begin(), b.end()), c.plain);
  }
}

TEST(PayloadCipherTest, BuiltInKeyIsTheDocumentedOne) {
  // Trace files already written can only be read while these words stay the same.
  CTraceKey key = QVTraceNS::DefaultTraceKey();
  // Six words of 8 digits, five spaces and the NUL: 48 + 5 + 1 = 54.
  char text[54];
  QVTraceNS::FormatTraceKey(key, text);
  EXPECT_STREQ(text, "6B2F9D41 C3E8157A 90D46E2B 1F7AB3C8 5E21C9A7 A4F0367D");
}

TEST(PayloadCipherTest, FeedbackCarriesTheCipherTextIntoTheNextChunkOnly) {
  std::vector<uint8_t> a(13, 'a'), b = a;
  // The first chunk is combined with bytes that depend only on the key and the initial block, so
  // this change reaches just byte 2 there. The cipher text of that chunk feeds the next one, so
  // bytes 8 to 12 all change for this data.
  b[2] = 'b';
  QVTraceNS::EncipherPayload(a.data(), a.size());
  QVTraceNS::EncipherPayload(b.data(), b.size());
  for (size_t i = 0; i < 13; ++i) {
    if (i == 2) EXPECT_NE(a[i], b[i]) << i;
    else if (i < 8) EXPECT_EQ(a[i], b[i]) << "same chunk, other byte " << i;
    else EXPECT_NE(a[i], b[i]) << "next chunk " << i;
  }
}

TEST(PayloadCipherTest, EmptyPayloadAndRestartPerRecord) {
  // With length 0 the byte must stay as it is, although the pointer is valid.
  uint8_t nothing = 0x5A;
  QVTraceNS::EncipherPayload(&nothing, 0);
  EXPECT_EQ(nothing, 0x5A);
  // The same payload enciphers the same in every record.
  std::vector<uint8_t> first = {'s', 'c', 'o', 'p', 'e'}, second = first;
  QVTraceNS::EncipherPayload(first.data(), first.size());
  QVTraceNS::EncipherPayload(second.data(), second.size());
  EXPECT_EQ(first, second);
}

TEST(PayloadCipherTest, OtherKeyOrInitialBlockGivesOtherBytes) {
  CTraceKey base = QVTraceNS::DefaultTraceKey();
  CTraceKey other_iv = base;
  other_iv.iv[1] ^= 1;
  CTraceKey other_key = base;
  // One flipped top bit is enough here. In TEA, flipping the top bits of k[2] and k[3] together
  // would cancel out and give an equivalent key.
  other_key.k[3] ^= 0x80000000;
  std::vector<uint8_t> p = {'p', 'a', 'y', 'l', 'o', 'a', 'd'};
  // Each call works on a fresh copy of p, so the results differ only through the key.
  auto enc = [&](const CTraceKey& k) {
    std::vector<uint8_t> b = p;
    QVTraceNS::EncipherPayload(k, b.data(), b.size());
    return b;
  };
  EXPECT_NE(enc(base), enc(other_iv));
  EXPECT_NE(enc(base), enc(other_key));
  std::vector<uint8_t> b = enc(other_key);
  QVTraceNS::DecipherPayload(other_key, b.data(), b.size());
  EXPECT_EQ(b, p);
}

TEST(TraceKeyTextTest, ParsesSixHexWords) {
  // Spaces, tabs, commas and semicolons separate words, and 0x in either case is optional. Refused
  // are a wrong number of words, more than eight digits, a character that is not hex, and a prefix
  // without digits.
  struct Case {
    const char* text;
    bool ok;
  } const cases[] = {
      {"1 2 3 4 5 6", true},
      {"0x0000000A,0XB;c\td  e  ffffffff", true},
      {"  1 2 3 4 5 6  ", true},
      {"1 2 3 4 5", false},
      {"1 2 3 4 5 6 7", false},
      {"1 2 3 4 5 123456789", false},
      {"1 2 3 4 5 6g", false},
      {"1 2 3 4 5 0x", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // The nines show that a failed parse writes nothing: "1 2 3 4 5 6g" has five good words before
    // the bad one, and k[0] must still be 9.
    CTraceKey key = MakeKey(9, 9, 9, 9, 9, 9);
    EXPECT_EQ(QVTraceNS::ParseTraceKey(c.text, &key), c.ok) << c.text;
    if (!c.ok) EXPECT_EQ(key.k[0], 9u) << "untouched on failure: " << c.text;
  }
  CTraceKey key;
  // The first four words fill k and the last two fill iv.
  ASSERT_TRUE(QVTraceNS::ParseTraceKey("0x0000000A,0XB;c\td  e  ffffffff", &key));
  EXPECT_EQ(key.k[0], 0xAu);
  EXPECT_EQ(key.k[1], 0xBu);
  EXPECT_EQ(key.k[2], 0xCu);
  EXPECT_EQ(key.k[3], 0xDu);
  EXPECT_EQ(key.iv[0], 0xEu);
  EXPECT_EQ(key.iv[1], 0xFFFFFFFFu);
  EXPECT_FALSE(QVTraceNS::ParseTraceKey(nullptr, &key));
  char text[54];
  // Small words such as 0xA must survive the way through text and back.
  QVTraceNS::FormatTraceKey(key, text);
  CTraceKey back;
  ASSERT_TRUE(QVTraceNS::ParseTraceKey(text, &back));
  EXPECT_EQ(0, memcmp(&back, &key, sizeof key));
}

}  // namespace
