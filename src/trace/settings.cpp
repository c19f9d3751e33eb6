#include "trace/settings.h"

#include <stdlib.h>

#include "trace/clock.h"
#include "trace/path.h"
#include "trace/registry_values.h"
#include "trace/state.h"

namespace QVTraceNS {

namespace {

bool SameNameIgnoringCase(const WCHAR* a, const WCHAR* b) {
  for (;; ++a, ++b) {
    WCHAR x = *a, y = *b;
    if (x >= W('a') && x <= W('z')) x = static_cast<WCHAR>(x - 32);
    if (y >= W('a') && y <= W('z')) y = static_cast<WCHAR>(y - 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// Enumerates the value names of subkey; calls visit(name) for each until it returns false.
template <typename Visit>
void ForEachValueName(HKEY tracing, const WCHAR* subkey, Visit visit) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(tracing, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (DWORD index = 0;; ++index) {
    WCHAR name[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    LSTATUS rc = RegEnumValueW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS && rc != ERROR_INSUFFICIENT_BUFFER) break;
    name[MAX_PATH - 1] = 0;
    if (!visit(name)) break;
  }
  RegCloseKey(key);
}

// The settings word the five switches of an open tracing key (or null) give.
DWORD ReadSettingsWord(HKEY key) {
  DWORD word = 0;
  if (key == nullptr) return word;
  DWORD v;
  if (!ReadDword(key, W("TraceToFile"), &v) || v == 1) word |= kTraceToFileBit;
  if (!ReadDword(key, W("NewFileAlways"), &v) || v != 0) word |= kNewFileAlwaysBit;
  if (ReadDword(key, W("DoTrace"), &v) && v != 0) word |= kDoTraceBit;
  // DoLog's bit has no effect of its own: a change of it, like any change of the word,
  // makes the verbosity and the component filter be read again.
  if (ReadDword(key, W("DoLog"), &v) && v != 0) word |= kDoLogBit;
  if (ReadDword(key, W("DoProfiling"), &v) && v != 0) word |= kDoProfilingBit;
  return word;
}

}  // namespace

void GetComponentName(WCHAR* out) {
  out[0] = 0;
  WCHAR path[MAX_PATH] = {};
  if (GetModuleFileNameW(TraceState().ModuleHandle(), path, MAX_PATH) == 0) return;
  path[MAX_PATH - 1] = 0;
  WCHAR drive[kPathPart], dir[kPathPart], ext[kPathPart];
  SplitPath(path, drive, dir, out, ext);
}

void ReadTraceSettings(DWORD now) {
  CTraceState& state = TraceState();
  HKEY key = OpenTracingKey();
  DWORD word = ReadSettingsWord(key);
  if (word != state.SettingsWord()) {
    CTraceLock lock;
    state.MarkRefreshPending();
    ApplyTraceSettings(word);
  }
  state.MarkRefreshed(now);
  CloseKey(key);
}

void ApplyTraceSettings(DWORD word) {
  WCHAR component[kPathPart];
  GetComponentName(component);
  HKEY key = OpenTracingKey();
  // Without the key the verbosity keeps its value.
  LONG verbosity = 0;
  const bool has_verbosity = key != nullptr;
  DWORD v;
  if (key != nullptr && ReadDword(key, W("Verbosity"), &v)) verbosity = static_cast<LONG>(v);
  bool enabled = true;
  if (key != nullptr) {
    // "ComponentsNOT", capitals and all, is the subkey's name in the registry.
    ForEachValueName(key, W("ComponentsNOT"), [&](const WCHAR* name) {
      if (SameNameIgnoringCase(name, component)) {
        enabled = false;
        return false;
      }
      return true;
    });
    ForEachValueName(key, W("Components"), [&](const WCHAR* name) {
      enabled = false;
      if (SameNameIgnoringCase(name, component)) {
        enabled = true;
        return false;
      }
      return true;
    });
  }
  CloseKey(key);
  TraceState().ApplySettings(word, has_verbosity ? &verbosity : nullptr, enabled);
}

}  // namespace QVTraceNS
