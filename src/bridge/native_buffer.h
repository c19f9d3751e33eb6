// Temporary native buffers. Every one comes from pal::Alloc (the allocation seam tests use
// to make an allocation fail) and is freed on every path.
#ifndef QV_BRIDGE_NATIVE_BUFFER_H
#define QV_BRIDGE_NATIVE_BUFFER_H

#include <stddef.h>
#include <stdint.h>

#include "pal/seam.h"

namespace qv {

// count elements of T (trivial types only), uninitialised. ok() is false when the allocation
// failed or count * sizeof(T) does not fit a size_t.
template <typename T>
class NativeArray {
 public:
  NativeArray() = default;
  explicit NativeArray(size_t count) { Allocate(count); }
  NativeArray(const NativeArray&) = delete;
  NativeArray& operator=(const NativeArray&) = delete;
  ~NativeArray() { pal::Free(data_); }

  // Frees what was held and allocates anew (a valid pointer even for 0); returns ok().
  bool Allocate(size_t count) {
    Free();
    if (count > SIZE_MAX / sizeof(T)) return false;
    data_ = static_cast<T*>(pal::Alloc(count * sizeof(T)));
    if (data_) count_ = count;
    return data_ != nullptr;
  }

  // Frees what was held: no buffer at all, data() null.
  void Free() {
    pal::Free(data_);
    data_ = nullptr;
    count_ = 0;
  }

  bool ok() const { return data_ != nullptr; }
  T* data() const { return data_; }
  size_t count() const { return count_; }
  T& operator[](size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  size_t count_ = 0;
};

using NativeBuffer = NativeArray<uint8_t>;

}  // namespace qv

#endif
