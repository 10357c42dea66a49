// What hostile program files cost the library resolver in one refresh: four
// static programs, each with 1,024 DT_NEEDED entries and the longest run path
// the ELF reader accepts, touched before every round so that nothing is
// cached by file. Prints the median milliseconds of N rounds.
//
// Usage: bench_hostile_elf [ROUNDS]
#include "Messages.hpp"
#include "os/elf/LibraryResolver.hpp"

#include "Measure.hpp"

#include "../tests/os_elf/ElfTestSupport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using korv::os::elf::test::buildElf;
using korv::os::elf::test::ElfLayout;
using korv::os::elf::test::TempDir;

namespace {

// Median milliseconds of one round: every program touched (a new version to
// the cache) and resolved once, a new snapshot each round.
double roundMs(korv::os::elf::LibraryResolver& resolver, const std::vector<std::string>& programs,
               std::size_t needed, int rounds) {
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        const auto start = korv::bench::Clock::now();
        resolver.beginSnapshot();
        for (const std::string& prog : programs) {
            const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
            ::utimensat(AT_FDCWD, prog.c_str(), times, 0);
            const int fd = ::open(prog.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            struct ::stat st {};
            ::fstat(fd, &st);
            const auto& libs = resolver.librariesOf(fd, st, prog);
            ::close(fd);
            if (libs.size() != needed) {
                std::fprintf(stderr, "unexpected: %zu libraries (%s)\n", libs.size(),
                             korv::messages::elfError(resolver.lastProblem()));
                std::exit(1);
            }
        }
        ms.push_back(korv::bench::msSince(start));
    }
    return korv::bench::median(ms);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    TempDir dir;
    constexpr int kPrograms = 4;
    constexpr std::size_t kNeeded = 1024;
    // The ELF reader takes strings of up to 4,096 bytes: "/x" 1,365 times is
    // the longest run path it accepts; 682 distinct directories of the form
    // "/k/XY" are the most that fit.
    std::string repeated, distinct;
    for (int i = 0; i < 1365; ++i) {
        repeated += i == 0 ? "/x" : ":/x";
    }
    const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 682; ++i) {
        distinct += std::string(i == 0 ? "" : ":") + "/k/" + digits[i / 36] + digits[i % 36];
    }
    const struct {
        const char* what;
        const std::string& runpath;
    } cases[] = {{"run path /x x 1,365", repeated}, {"run path of 682 distinct", distinct}};
    int set = 0;
    for (const auto& c : cases) {
        ++set;
        std::vector<std::string> programs;
        for (int p = 0; p < kPrograms; ++p) {
            ElfLayout layout;
            layout.type = 2; // ET_EXEC: a static program
            layout.runpath = c.runpath;
            for (std::size_t i = 0; i < kNeeded; ++i) {
                layout.needed.push_back("libh" + std::to_string(p) + "_" + std::to_string(i) +
                                        ".so");
            }
            programs.push_back(dir.write("prog" + std::to_string(set) + "_" + std::to_string(p),
                                         buildElf(layout)));
        }
        korv::os::elf::LibraryResolver resolver;
        std::printf("4 programs, 1,024 DT_NEEDED each, %s: %.1f ms per refresh (median of %d)\n",
                    c.what, roundMs(resolver, programs, kNeeded, rounds), rounds);
    }
    return 0;
}
