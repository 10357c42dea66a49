// A shared library for the test programs to name in DT_NEEDED.
extern "C" int korv_fixture_value();
extern "C" int korv_fixture_value() {
    return 42;
}
