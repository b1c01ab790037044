// ThreadSanitizer's built-in suppressions for this test program.
//
// The HTTP server library is prebuilt and synchronises its worker threads partly with atomics
// the sanitizer cannot see, so it reports them as racing; our own code stays fully checked. The
// connection census looks at every socket of the process, those other threads may be closing
// included; a look at a descriptor being closed only misses it, but the sanitizer counts it as a
// use racing the close.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\n"
           "race:exhibra::service::testing::ConnectionsTo\n";
}
