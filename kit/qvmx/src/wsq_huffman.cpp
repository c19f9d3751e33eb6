// Huffman tables of the codec: canonical codes from counts per length (decoding) and code
// lengths from symbol frequencies (encoding), both in the JPEG layout the WSQ standard uses.
#include <string.h>

#include <algorithm>

#include "wsq_internal.h"

namespace qvmx {
namespace wsq {

bool BuildDecoder(const HuffmanSpec& spec, HuffmanDecoder* out) {
  HuffmanDecoder d;
  size_t total = 0;
  for (int len = 0; len < 16; ++len) total += spec.counts[len];
  if (total == 0 || total > 256 || spec.symbols.size() != total) return false;
  memcpy(d.symbols, spec.symbols.data(), total);
  int32_t code = 0;
  int32_t index = 0;
  for (int len = 1; len <= 16; ++len) {
    const int count = spec.counts[len - 1];
    d.offset[len] = index - code;
    if (count == 0) {
      d.max_code[len] = -1;
    } else {
      // Every code of this length must fit in len bits.
      if (code + count > (1 << len)) return false;
      for (int i = 0; i < count; ++i, ++code, ++index) {
        if (len <= HuffmanDecoder::kFastBits) {
          const int shift = HuffmanDecoder::kFastBits - len;
          const uint16_t entry = static_cast<uint16_t>(spec.symbols[index] << 8 | len);
          for (int fill = 0; fill < (1 << shift); ++fill) d.fast[(code << shift) | fill] = entry;
        }
      }
      d.max_code[len] = code - 1;
    }
    code <<= 1;
  }
  d.max_code[17] = 0x7FFFFFFF;  // sentinel: no code is longer than 16 bits
  d.defined = true;
  *out = d;
  return true;
}

void CodeLengths(const uint32_t freq_in[256], uint8_t lengths[256]) {
  // Huffman's merging over the used symbols plus one reserved symbol (index 256) of the
  // lowest frequency, which takes the code of all ones and is dropped at the end.
  uint64_t freq[257];
  int others[257];
  int size[257];
  for (int i = 0; i < 256; ++i) freq[i] = freq_in[i];
  freq[256] = 1;
  for (int i = 0; i < 257; ++i) {
    others[i] = -1;
    size[i] = 0;
  }
  for (;;) {
    // The two least frequent groups (ties: the higher index), c1 the least.
    int c1 = -1, c2 = -1;
    for (int i = 0; i < 257; ++i) {
      if (freq[i] == 0) continue;
      if (c1 < 0 || freq[i] <= freq[c1]) {
        c2 = c1;
        c1 = i;
      } else if (c2 < 0 || freq[i] <= freq[c2]) {
        c2 = i;
      }
    }
    if (c2 < 0) break;
    freq[c1] += freq[c2];
    freq[c2] = 0;
    for (;;) {
      ++size[c1];
      if (others[c1] < 0) break;
      c1 = others[c1];
    }
    others[c1] = c2;
    for (;;) {
      ++size[c2];
      if (others[c2] < 0) break;
      c2 = others[c2];
    }
  }
  // Counts per length, then limited to 16 bits: a pair of the longest codes gives way to one
  // code one bit shorter and one code one bit longer than a shorter code.
  int bits[64] = {};
  for (int i = 0; i < 257; ++i)
    if (size[i]) ++bits[std::min(size[i], 63)];
  for (int len = 63; len > 16; --len) {
    while (bits[len] > 0) {
      int j = len - 2;
      while (bits[j] == 0) --j;
      bits[len] -= 2;
      bits[len - 1] += 1;
      bits[j + 1] += 2;
      bits[j] -= 1;
    }
  }
  // The reserved symbol had the longest code: take it away.
  int longest = 16;
  while (longest > 0 && bits[longest] == 0) --longest;
  if (longest > 0) --bits[longest];
  // Hand the lengths out again, shortest first, to the symbols by decreasing frequency
  // (ties: lower symbol first), which is how the merging ranked them.
  int order[256];
  int used = 0;
  for (int i = 0; i < 256; ++i) {
    lengths[i] = 0;
    if (freq_in[i]) order[used++] = i;
  }
  std::stable_sort(order, order + used, [&](int a, int b) {
    if (size[a] != size[b]) return size[a] < size[b];
    return freq_in[a] > freq_in[b];
  });
  int k = 0;
  for (int len = 1; len <= 16; ++len)
    for (int c = 0; c < bits[len] && k < used; ++c) lengths[order[k++]] = static_cast<uint8_t>(len);
}

void SpecFromLengths(const uint8_t lengths[256], HuffmanSpec* spec, uint16_t codes[256]) {
  *spec = HuffmanSpec();
  for (int len = 1; len <= 16; ++len)
    for (int s = 0; s < 256; ++s)
      if (lengths[s] == len) {
        ++spec->counts[len - 1];
        spec->symbols.push_back(static_cast<uint8_t>(s));
      }
  uint32_t code = 0;
  size_t index = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < spec->counts[len - 1]; ++i) codes[spec->symbols[index++]] = static_cast<uint16_t>(code++);
    code <<= 1;
  }
}

}  // namespace wsq
}  // namespace qvmx
