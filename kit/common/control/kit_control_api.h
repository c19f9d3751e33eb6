// The C control interface of a stand-in kit library, exported with the library's own prefix
// (qvmx_ctl_..., qvfpdd_ctl_...) so both libraries can sit in one test process.
// Include after defining KIT_CTL(name) to the prefixed name and KIT_CTL_API to the export.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Forgets every script and call record.
KIT_CTL_API void KIT_CTL(reset)(void);
// The next `count` calls of fn (0: every call) answer status, writing size (>= 0) through the
// function's size pointer; when is 0 (instead of the work) or 1 (overriding the work's result).
KIT_CTL_API void KIT_CTL(script)(const char* fn, int32_t status, int64_t size, int when, int count);
KIT_CTL_API int KIT_CTL(call_count)(const char* fn);
// Argument `arg` of call `call` of fn (call < 0 counts from the last); 1 when it exists.
KIT_CTL_API int KIT_CTL(call_arg)(const char* fn, int call, int arg, uint64_t* value);
// Bytes the call recorded (blob index from 0); the full length, or -1 when absent.
KIT_CTL_API int64_t KIT_CTL(call_blob)(const char* fn, int call, int blob, void* out, uint64_t capacity);

#ifdef __cplusplus
}
#endif
