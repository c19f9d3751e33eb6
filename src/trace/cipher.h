// The payload cipher of trace records: TEA (32 cycles, arithmetic right shifts) in 64-bit
// cipher-feedback mode, restarted from the initial block for every record so records can
// be deciphered one by one. Pure computation: the trace file reader links it too.
#ifndef QV_TRACE_CIPHER_H
#define QV_TRACE_CIPHER_H

#include <stddef.h>
#include <stdint.h>

namespace QVTraceNS {

struct CTraceKey {
  uint32_t k[4];   // the TEA key words k0..k3
  uint32_t iv[2];  // the initial feedback block (y, z)
};

// The built-in key and initial block (each word kept in the binary as two XOR halves).
CTraceKey DefaultTraceKey();

// One TEA encipherment of (y, z), in place.
void TeaEncipherBlock(const CTraceKey& key, uint32_t* y, uint32_t* z);

void EncipherPayload(const CTraceKey& key, uint8_t* bytes, size_t length);
void DecipherPayload(const CTraceKey& key, uint8_t* bytes, size_t length);
// With the built-in key.
void EncipherPayload(uint8_t* bytes, size_t length);

// The text form of a key, as the registry value "TraceKey" and trc3dump's --key take it:
// six hexadecimal words k0 k1 k2 k3 iv0 iv1, each of 1 to 8 digits with an optional 0x,
// separated by spaces, tabs, commas or semicolons. False (key untouched) for anything else.
bool ParseTraceKey(const char* text, CTraceKey* key);

}  // namespace QVTraceNS

#endif
