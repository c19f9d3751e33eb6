// The C control interface of a stand-in kit library, exported with the library's own prefix
// (qvmx_ctl_..., qvfpdd_ctl_...) so both libraries can sit in one test process.
// Include after defining KIT_CTL(name) to the prefixed name and KIT_CTL_API to the export.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Forgets every script and call record.
KIT_CTL_API void KIT_CTL(reset)(void);
// Switches the recording of calls (arguments, sizes and checksums of inputs) on (1) or off
// (0); the previous setting. Off unless QV_KIT_RECORD=1 was in the environment at start:
// call counts and scripts work either way.
KIT_CTL_API int KIT_CTL(record)(int on);
// The next `count` calls of fn (0: every call) answer status, writing size (>= 0) through the
// function's size pointer; when is 0 (instead of the work) or 1 (overriding the work's result).
KIT_CTL_API void KIT_CTL(script)(const char* fn, int32_t status, int64_t size, int when, int count);
KIT_CTL_API int KIT_CTL(call_count)(const char* fn);
// Argument `arg` of call `call` of fn (call < 0 counts from the last); 1 when it exists.
KIT_CTL_API int KIT_CTL(call_arg)(const char* fn, int call, int arg, uint64_t* value);
// Bytes the call recorded of a small input structure (blob index from 0); the full length,
// or -1 when absent (inputs such as records and images are recorded by checksum only).
KIT_CTL_API int64_t KIT_CTL(call_blob)(const char* fn, int call, int blob, void* out, uint64_t capacity);
// The size of an input the call recorded, and its checksum (FNV-1a 64 of its bytes, as
// KIT_CTL(checksum) computes it); -1 when absent.
KIT_CTL_API int64_t KIT_CTL(call_digest)(const char* fn, int call, int blob, uint64_t* checksum);
KIT_CTL_API uint64_t KIT_CTL(checksum)(const void* bytes, uint64_t length);

#ifdef __cplusplus
}
#endif
