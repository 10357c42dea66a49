// bench_mount_check [ROUNDS]: what the check "may this file be touched"
// costs one refresh over the live /proc, beside the refresh itself. Each
// round: the mount table read again, the maps of every process with an exe
// link read for the device of its program file and its root directory
// looked up (as the scan does before it looks at either), and the built-in
// library directories walked; and then
// one refresh of the source on one thread. Medians of ROUNDS, in ms; "refused"
// counts the program files the check kept us from touching.
#include "Measure.hpp"
#include "Messages.hpp"

#include "os/Fd.hpp"
#include "os/StatusBuffer.hpp"
#include "os/linux/LinuxProcessSource.hpp"
#include "os/linux/MountCheck.hpp"
#include "os/linux/ProcStat.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using korv::bench::Clock;
using korv::bench::median;
using korv::bench::msSince;

std::vector<std::string> processDirs() {
    std::vector<std::string> out;
    DIR* d = ::opendir("/proc");
    while (const dirent* e = d != nullptr ? ::readdir(d) : nullptr) {
        if (e->d_name[0] >= '1' && e->d_name[0] <= '9') {
            out.push_back(std::string("/proc/") + e->d_name);
        }
    }
    if (d != nullptr) {
        ::closedir(d);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const char* dirs[] = {"/lib/x86_64-linux-gnu",
                          "/usr/lib/x86_64-linux-gnu",
                          "/lib64",
                          "/usr/lib64",
                          "/lib",
                          "/usr/lib"};
    korv::os::linux_proc::MountCheck check("/proc");
    korv::os::LinuxProcessSource source;
    source.setScanThreads(1);
    std::vector<std::byte> buffer(64u << 20);
    std::vector<double> checkMs, refreshMs;
    std::size_t processes = 0, looked = 0, refused = 0;
    for (int r = 0; r < rounds; ++r) {
        const std::vector<std::string> pids = processDirs();
        processes = pids.size();
        looked = refused = 0;
        double spent = 0;
        auto t0 = Clock::now();
        check.refresh();
        for (const char* dir : dirs) {
            refused += check.pathRefusal(dir) ? 1 : 0;
        }
        spent += msSince(t0);
        for (const std::string& p : pids) {
            const korv::os::Fd fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            char exe[PATH_MAX];
            const ssize_t n = fd.get() < 0 ? -1 : ::readlinkat(fd.get(), "exe", exe, sizeof exe);
            if (n <= 0 || static_cast<std::size_t>(n) >= sizeof exe) {
                continue; // a kernel thread, or not ours to read: the scan does not look either
            }
            // The scan has the stat record already.
            korv::os::linux_proc::StatRecord rec;
            if (korv::os::linux_proc::readStatAt(fd.get(), "stat", rec) !=
                korv::os::linux_proc::StatRead::ok) {
                continue;
            }
            ++looked;
            t0 = Clock::now();
            using korv::messages::Refused;
            std::string why = korv::messages::mountRefusal(
                check.programFileRefusal(fd.get(),
                                         std::string_view(exe, static_cast<std::size_t>(n))),
                Refused::programFile);
            if (why.empty()) {
                why = korv::messages::mountRefusal(
                    check.rootRefusal(fd.get(), rec.fields.pid, rec.fields.startTime),
                    Refused::rootDirectory);
            }
            if (!why.empty()) {
                ++refused;
                if (r == 0) {
                    std::fprintf(stderr, "%s: %s\n", p.c_str(), why.c_str());
                }
            }
            spent += msSince(t0);
        }
        checkMs.push_back(spent);
        t0 = Clock::now();
        if (source.fillStatusBuffer(buffer) != korv::os::FillResult::ok) {
            std::fprintf(stderr, "the refresh failed: %s\n",
                         korv::messages::fillFailure(source.lastError()).c_str());
            return 1;
        }
        refreshMs.push_back(msSince(t0));
    }
    const double c = median(checkMs), f = median(refreshMs);
    std::printf("processes %zu, program files checked %zu, refused %zu\n", processes, looked,
                refused);
    std::printf("check %.2f ms per refresh (%.1f us per program file), refresh %.2f ms, "
                "check / refresh %.2f\n",
                c, looked > 0 ? c * 1000 / static_cast<double>(looked) : 0.0, f, c / f);
    return 0;
}
