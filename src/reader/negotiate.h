// Size negotiation with the reader library: a call that answers QVFPDD_MORE_DATA has written
// back the size it needs, and is made again with that much. A library that keeps asking
// without asking for more than it was given (or keeps growing its wish) would hold the Java
// thread forever, so the asking stops after kMaxSizeRounds calls, or as soon as the size
// asked for is not larger than the one passed; the native then returns QVFPDD_MORE_DATA.
#ifndef QV_READER_NEGOTIATE_H
#define QV_READER_NEGOTIATE_H

#include <stdint.h>

namespace qv {
namespace reader {

constexpr int kMaxSizeRounds = 16;

class SizeRounds {
 public:
  // True when another call with `asked` bytes is worth making after a call with `passed`.
  bool Again(uint32_t passed, uint32_t asked) { return asked > passed && ++calls_ < kMaxSizeRounds; }

 private:
  int calls_ = 0;
};

}  // namespace reader
}  // namespace qv

#endif
