// Loading the reader library and its entry-point table: 21 names resolved in table order,
// one typedef per entry point (kit/qvfpdd_api.h), one table filled in one loop.
#ifndef QV_READER_LOADER_H
#define QV_READER_LOADER_H

#include "pal/pal.h"
#include "reader/dll_holder.h"
#include "kit/qvfpdd_api.h"

namespace qv {
namespace reader {

// The entry points in the order they are looked up.
#define QV_QVFPDD_ENTRY_POINTS(X) \
  X(version)                      \
  X(init)                         \
  X(exit)                         \
  X(query_devices)                \
  X(open)                         \
  X(open_ext)                     \
  X(close)                        \
  X(get_device_status)            \
  X(get_device_capabilities)      \
  X(capture)                      \
  X(capture_async)                \
  X(cancel)                       \
  X(start_stream)                 \
  X(stop_stream)                  \
  X(get_stream_image)             \
  X(reset)                        \
  X(calibrate)                    \
  X(led_config)                   \
  X(led_ctrl)                     \
  X(set_parameter)                \
  X(get_parameter)

// Slot k_<name> holds qvfpdd_<name>: named after the library's own entry point.
enum Slot : int {
#define QV_SLOT(name) k_##name,
  QV_QVFPDD_ENTRY_POINTS(QV_SLOT)
#undef QV_SLOT
  kSlotCount
};

// "qvfpdd_version", ... in slot order.
extern const char* const kSlotNames[kSlotCount];

// The table. Written only under LifecycleLock() while the call gate is closed and no call is
// in flight, and read only by calls the gate admitted, after it opened on a complete table.
// Never cleared: after a failed load or an unload it keeps stale addresses, which nothing
// uses.
extern FARPROC g_entry_points[kSlotCount];

// The library's optional qvfpdd_last_error (kit/qvfpdd_api.h), or null: set at every load
// under the same rules as the table.
extern qvfpdd_last_error_fn g_last_error;

template <Slot S>
struct SlotType;
#define QV_SLOT_TYPE(name)                 \
  template <>                              \
  struct SlotType<k_##name> {              \
    using type = qvfpdd_##name##_fn;       \
  };
QV_QVFPDD_ENTRY_POINTS(QV_SLOT_TYPE)
#undef QV_SLOT_TYPE

// The entry point of slot S with its own type: Entry<k_capture>()(handle, ...).
template <Slot S>
inline typename SlotType<S>::type Entry() {
  // Through void (*)(void), the one cast between function types the compiler does not question.
  return reinterpret_cast<typename SlotType<S>::type>(reinterpret_cast<void (*)(void)>(g_entry_points[S]));
}

// Loads "qvfpdd.dll" (libqvfpdd.so on Linux) by plain name and resolves every entry point,
// inside the scope "LoadQVFPDD". A library already held is released first, without
// qvfpdd_exit. On failure: "Cannot load %s" or "Cannot get address %s" with the first
// missing name, then UnloadQVFPDD; false.
bool LoadQVFPDD();

// Releases the library inside the scope "UnloadQVFPDD" and marks it not loaded.
void UnloadQVFPDD();

}  // namespace reader
}  // namespace qv

#endif
