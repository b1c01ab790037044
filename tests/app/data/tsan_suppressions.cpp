// ThreadSanitizer's built-in suppressions for this test program.
//
// Both are prebuilt code whose synchronisation the sanitizer cannot see, so it reports their
// threads as racing; our own code stays fully checked:
// - the HTTP server library synchronises its worker threads partly with atomics;
// - glibc guards its locale data (newlocale/freelocale, used by the date-time text form) with
//   an internal lock that the sanitizer does not intercept.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\n"
           "race:_nl_unload_locale\n"
           "race:_nl_find_locale\n"
           "race:_nl_load_locale\n"
           "race:_nl_remove_locale\n"
           "race:newlocale\n"
           "race:freelocale\n";
}
