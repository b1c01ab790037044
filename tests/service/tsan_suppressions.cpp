// ThreadSanitizer's built-in suppressions for this test program.
//
// The connection census looks at every socket of the process, those other threads may be closing
// included; a look at a descriptor being closed only misses it, but the sanitizer counts it as a
// use racing the close.
extern "C" const char* __tsan_default_suppressions() {
    return "race:exhibra::service::testing::ConnectionsTo\n";
}
