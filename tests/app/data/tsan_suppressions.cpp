// ThreadSanitizer's built-in suppressions for this test program.
//
// The HTTP server library is prebuilt and synchronises its worker threads partly with atomics
// the sanitizer cannot see, so it reports them as racing; our own code stays fully checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\n";
}
