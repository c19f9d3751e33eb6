#include "trace/cipher.h"

#include <string.h>

namespace QVTraceNS {

namespace {

// The key words and the initial block, each as two halves to XOR at run time, so that the
// key never stands whole in the binary.
constexpr uint32_t kKeyHalfA[6] = {0x46731EB7u, 0xB4F1BB7Fu, 0x73642F77u, 0x57BC415Bu, 0xCF1FA28Du, 0xA8A7E29Cu};
constexpr uint32_t kKeyHalfB[6] = {0x2D5C83F6u, 0x7719AE05u, 0xE3B0415Cu, 0x48C6F293u, 0x913E6B2Au, 0x0C57D4E1u};

constexpr uint32_t kDelta = 0x9E3779B9u;

// Arithmetic right shift of a word taken as signed (the sign bit is copied in).
inline uint32_t Sar(uint32_t v, unsigned n) { return (v >> n) | ((v & 0x80000000u) ? ~(0xFFFFFFFFu >> n) : 0u); }

inline uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void Run(const CTraceKey& key, uint8_t* bytes, size_t length, bool encipher) {
  uint8_t reg[8];
  Store32(reg, key.iv[0]);
  Store32(reg + 4, key.iv[1]);
  for (size_t off = 0; off < length; off += 8) {
    uint32_t y = Load32(reg), z = Load32(reg + 4);
    TeaEncipherBlock(key, &y, &z);
    uint8_t stream[8];
    Store32(stream, y);
    Store32(stream + 4, z);
    size_t n = length - off < 8 ? length - off : 8;
    for (size_t i = 0; i < n; ++i) {
      uint8_t in = bytes[off + i];
      uint8_t out = static_cast<uint8_t>(in ^ stream[i]);
      bytes[off + i] = out;
      // The cipher text feeds back: the output when enciphering, the input when deciphering.
      reg[i] = encipher ? out : in;
    }
    // Bytes past a short last chunk keep the stream's value in the register.
    for (size_t i = n; i < 8; ++i) reg[i] = stream[i];
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsKeySeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }

}  // namespace

CTraceKey DefaultTraceKey() {
  CTraceKey key;
  // volatile: keep the compiler from folding the halves back into the whole key.
  const volatile uint32_t* a = kKeyHalfA;
  const volatile uint32_t* b = kKeyHalfB;
  for (int i = 0; i < 4; ++i) key.k[i] = a[i] ^ b[i];
  key.iv[0] = a[4] ^ b[4];
  key.iv[1] = a[5] ^ b[5];
  return key;
}

void TeaEncipherBlock(const CTraceKey& key, uint32_t* py, uint32_t* pz) {
  uint32_t y = *py, z = *pz, sum = 0;
  for (int i = 0; i < 32; ++i) {
    sum += kDelta;
    y += ((z << 4) + key.k[0]) ^ (z + sum) ^ (Sar(z, 5) + key.k[1]);
    z += ((y << 4) + key.k[2]) ^ (y + sum) ^ (Sar(y, 5) + key.k[3]);
  }
  *py = y;
  *pz = z;
}

void EncipherPayload(const CTraceKey& key, uint8_t* bytes, size_t length) { Run(key, bytes, length, true); }
void DecipherPayload(const CTraceKey& key, uint8_t* bytes, size_t length) { Run(key, bytes, length, false); }
void EncipherPayload(uint8_t* bytes, size_t length) { EncipherPayload(DefaultTraceKey(), bytes, length); }

bool ParseTraceKey(const char* text, CTraceKey* key) {
  if (text == nullptr) return false;
  uint32_t words[6];
  int count = 0;
  const char* p = text;
  for (;;) {
    while (IsKeySeparator(*p)) ++p;
    if (*p == '\0') break;
    if (count == 6) return false;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    uint32_t v = 0;
    int digits = 0;
    for (; HexValue(*p) >= 0; ++p, ++digits) v = (v << 4) | static_cast<uint32_t>(HexValue(*p));
    if (digits < 1 || digits > 8) return false;
    if (*p != '\0' && !IsKeySeparator(*p)) return false;
    words[count++] = v;
  }
  if (count != 6) return false;
  for (int i = 0; i < 4; ++i) key->k[i] = words[i];
  key->iv[0] = words[4];
  key->iv[1] = words[5];
  return true;
}

}  // namespace QVTraceNS
