// Sanitizer settings compiled into every test binary, so they hold however a test is started.

extern "C" {

// OpenSSL keeps per-thread state (its error queue) that it frees from a thread-exit handler.
// QThread::wait() returns before a pool thread's exit handlers have run, so a test that ends
// right after tearing down its own thread pool can be checked for leaks while that state is
// still alive. Debian's libcrypto has no frame pointers, so the report stops at libcrypto and
// cannot be narrowed further.
const char* __lsan_default_suppressions() { return "leak:libcrypto.so.3\n"; }

// Qt's JPEG plugin loads libjpeg at run time, so libjpeg's thread-local block comes from the
// heap. When such a block starts 16 bytes past a page, this runtime takes the 16 bytes before it
// for a header of the block's bounds; it read an allocator chunk header instead, and
// LeakSanitizer's tracer crashed at exit scanning what it took for the bounds. Untracked, those
// blocks are no leak roots: that can only add reports, never hide one.
const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1"; }

}  // extern "C"
