// What the stand-in processing library gives meaning to beyond the interface: its own
// compression code and status codes (documented in docs/kit-qvmx.md). The record format
// codes it reads and writes are the kit's (kit/formats.h).
#ifndef QVMX_KIT_H
#define QVMX_KIT_H

#include <stdint.h>

#include "kit/formats.h"

// Image compression code of records whose views this library coded with its own lossless
// coder (QVZ), outside the codes the standards assign; WSQ-coded views say code 2 as the
// standards do. See docs/kit-qvmx.md.
#define QVMX_FID_COMPRESSION_QVZ 0xF1u

// The stand-in's own statuses (besides 0 and 0x05BA000D).
#define QVMX_E_INVALID_PARAMETER 0x05BA1001  // a null pointer, zero size or value out of range
#define QVMX_E_NOT_SUPPORTED 0x05BA1002      // a format or option this library does not handle
#define QVMX_E_BAD_RECORD 0x05BA1003         // a record that does not parse, or is truncated
#define QVMX_E_NO_VIEW 0x05BA1004            // the requested view is not in the record
#define QVMX_E_STATE 0x05BA1005              // call out of order (enrollment, compression)
#define QVMX_E_NO_MINUTIAE 0x05BA1006        // the image gave too few minutiae for a template
#define QVMX_E_MORE_TEMPLATES 0x05BA1007     // enrollment: add more templates before creating
#define QVMX_E_TOO_LARGE 0x05BA1008          // a view or record would decode past the ceiling

#endif
