// bench_idle_program: a small dynamically linked program that waits until it
// is ended. bench/limit.sh runs many copies of it, each from a file of its own.
#include <unistd.h>

int main() {
    for (;;) {
        pause();
    }
}
