// A program linked against the fixture library; the tests read its dynamic
// section and never run it.
extern "C" int korv_fixture_value();
int main() {
    return korv_fixture_value() == 42 ? 0 : 1;
}
