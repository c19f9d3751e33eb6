#include "reader/loader.h"

#include "trace/trace.h"

namespace qv {
namespace reader {

const char* const kSlotNames[kSlotCount] = {
#define QV_SLOT_NAME(name) "qvfpdd_" #name,
    QV_QVFPDD_ENTRY_POINTS(QV_SLOT_NAME)
#undef QV_SLOT_NAME
};

FARPROC g_entry_points[kSlotCount];
qvfpdd_last_error_fn g_last_error;

namespace {

const char kLibraryName[] = "qvfpdd.dll";
constexpr int kNameCapacity = 260;  // UTF-16 units, terminator included

}  // namespace

void UnloadQVFPDD() {
  QVTraceNS::CTraceScope scope("UnloadQVFPDD");
  dll_t& holder = Holder();
  // The handle is dropped whatever FreeLibrary answers: a module that would not unload
  // leaves nothing the caller could do, and the handle is never used again.
  if (holder.module_ != nullptr) (void)FreeLibrary(holder.module_);
  holder.module_ = nullptr;
}

bool LoadQVFPDD() {
  QVTraceNS::CTraceScope scope("LoadQVFPDD");
  dll_t& holder = Holder();
  // A library still held is dropped as it is: no qvfpdd_exit, no unload scope.
  if (holder.module_ != nullptr) {
    (void)FreeLibrary(holder.module_);  // dropped as in UnloadQVFPDD
    holder.module_ = nullptr;
  }
  WCHAR wide[kNameCapacity] = {};
  // A constant ASCII name far inside the buffer: the conversion cannot fail.
  (void)MultiByteToWideChar(CP_UTF8, 0, kLibraryName, -1, wide, kNameCapacity);
  // No directory: the system's library search order decides which file is loaded.
  holder.module_ = LoadLibraryW(wide);
  if (holder.module_ == nullptr) {
    scope.Message("Cannot load %s", kLibraryName);
    UnloadQVFPDD();
    return false;
  }
  for (int i = 0; i < kSlotCount; ++i) {
    FARPROC address = GetProcAddress(holder.module_, kSlotNames[i]);
    if (address == nullptr) {
      scope.Message("Cannot get address %s", kSlotNames[i]);
      UnloadQVFPDD();
      return false;
    }
    g_entry_points[i] = address;
  }
  // Optional: its absence is no failure and leaves no trace.
  g_last_error = reinterpret_cast<qvfpdd_last_error_fn>(
      reinterpret_cast<void (*)(void)>(GetProcAddress(holder.module_, "qvfpdd_last_error")));
  return true;
}

}  // namespace reader
}  // namespace qv
