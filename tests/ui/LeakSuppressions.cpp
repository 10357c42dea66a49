// fontconfig keeps its configuration for the life of the process and never
// frees it; the leak checker is told so here. (LeakSanitizer reads this
// function when it is linked into the program; other builds ignore it.)
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
