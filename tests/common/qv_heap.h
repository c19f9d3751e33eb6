// QV_HEAP_COUNTED: 1 where mallinfo2 sees the allocations the heap checks measure, 0 under
// ASan, whose allocator it does not see (LeakSanitizer checks at exit in that build).
#ifndef QV_TESTS_COMMON_QV_HEAP_H
#define QV_TESTS_COMMON_QV_HEAP_H

#if defined(__SANITIZE_ADDRESS__)
#define QV_HEAP_COUNTED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_HEAP_COUNTED 0
#endif
#endif
#ifndef QV_HEAP_COUNTED
#define QV_HEAP_COUNTED 1
#endif

#endif
