// QV_HEAP_COUNTED: 1 where mallinfo2 sees every allocation (a plain build), 0 under ASan or
// TSan, whose allocators it does not see (LeakSanitizer checks at exit in the ASan build).
#ifndef QV_TESTS_COMMON_QV_HEAP_H
#define QV_TESTS_COMMON_QV_HEAP_H

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_HEAP_COUNTED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_HEAP_COUNTED 0
#endif
#endif
#ifndef QV_HEAP_COUNTED
#define QV_HEAP_COUNTED 1
#endif

#endif
