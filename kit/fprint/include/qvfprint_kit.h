// What the libfprint reader library adds to the reader interface: its own statuses (beside
// the interface's, kit/qvfpdd_api.h), and two exports beyond the 21 entry points: the
// interface's optional qvfpdd_last_error (the calling thread's last libfprint/GLib error,
// which the module writes into the failing call's trace scope), and a wait until a capture
// on a reader is ready for the finger. docs/kit-fprint.md maps every entry point.
#ifndef QVFPRINT_KIT_H
#define QVFPRINT_KIT_H

#include <stdint.h>

#include "kit/qvfpdd_api.h"
#include "reader_entry_points.h"

// A scan the device could not use; the finger should be placed again. The low bits are
// libfprint's retry reason (FpDeviceRetry).
#define QVFPRINT_E_RETRY 0x05BA2010           // general: poor scan quality
#define QVFPRINT_E_RETRY_TOO_SHORT 0x05BA2011  // swipe too short
#define QVFPRINT_E_RETRY_CENTER 0x05BA2012     // finger not centred
#define QVFPRINT_E_RETRY_REMOVE 0x05BA2013     // remove the finger, then place it again
// The device went away (unplugged, or the virtual device's removal command).
#define QVFPRINT_E_REMOVED 0x05BA2020
// The device reported an error (protocol, general, data, too hot), or GLib did.
#define QVFPRINT_E_DEVICE 0x05BA2021
// The library's GLib thread could not start: another thread of the process owns GLib's
// global-default main context (libfprint needs it; see docs/kit-fprint.md).
#define QVFPRINT_E_CONTEXT 0x05BA2022
// qvfpdd_fprint_wait_ready: no capture became ready within the time given.
#define QVFPRINT_E_TIMEOUT 0x05BA2023

#ifdef __cplusplus
extern "C" {
#endif

// The status and text ("<domain> <code>: <message>") of the libfprint or GLib error that
// the last entry point called on this thread ended with; 0 and "" when that call ended
// without one. The text is cut to capacity bytes with its NUL (a null text or 0 capacity:
// the status only).
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_last_error(char* text, uint32_t capacity);

// Blocks until a capture or stream image on `handle` has started and the device asks for
// a finger, for at most timeout_ms: 0 then, QVFPRINT_E_TIMEOUT otherwise (or the handle's
// status). For a UI ("place your finger now") and for tests that feed a virtual device.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_fprint_wait_ready(qvfpdd_handle handle, uint32_t timeout_ms);

#ifdef __cplusplus
}
#endif

#endif
