// Leak suppressions shared by the test programs that open windows.
// Read by LeakSanitizer in the sanitizer build. Qt loads fonts through
// fontconfig, which keeps its caches until exit on purpose; they are not
// leaks of ours.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
