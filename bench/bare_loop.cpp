// bench_bare_loop REPEAT [THREADS [notasks]]: the floor loop of BareLoop.hpp,
// REPEAT times (with "notasks", without the threads' stat); prints the number
// of processes read in all.
#include "BareLoop.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const long repeat = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1;
    const long threads = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1;
    if (threads < 1 || threads > 64) {
        std::fprintf(stderr, "bench_bare_loop: THREADS must be 1 to 64\n");
        return 2;
    }
    const bool tasks = !(argc > 3 && std::strcmp(argv[3], "notasks") == 0);
    long files = 0;
    for (long n = 0; n < repeat; ++n) {
        const long listed = bench::barePass(static_cast<unsigned>(threads), tasks);
        if (listed < 0) {
            return 1;
        }
        files += listed;
    }
    std::printf("%ld\n", files);
    return 0;
}
