// admin_end_probe PKEXEC HELPER SIGNAL PID STARTTIME [PID STARTTIME ...]:
// one run of the administrator's end, as the window starts it, for the test
// with a real polkitd (admin_polkit_test.sh). Prints what it came to: the
// status, then one line "PID RESULT" per process for a run that was done.
#include "os/AdminEnd.hpp"

#include <cstdio>
#include <poll.h>
#include <string>
#include <vector>

namespace {

const char* statusName(korv::os::AdminStatus s) {
    using korv::os::AdminStatus;
    switch (s) {
    case AdminStatus::done:
        return "done";
    case AdminStatus::dismissed:
        return "dismissed";
    case AdminStatus::refused:
        return "refused";
    case AdminStatus::cancelled:
        return "cancelled";
    case AdminStatus::helperMissing:
        return "helper-missing";
    case AdminStatus::failed:
        break;
    }
    return "failed";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6 || (argc - 4) % 2 != 0) {
        std::fputs(
            "usage: admin_end_probe PKEXEC HELPER SIGNAL PID STARTTIME [PID STARTTIME ...]\n",
            stderr);
        return 2;
    }
    std::vector<korv::os::ProcessKey> targets;
    for (int i = 4; i + 1 < argc; i += 2) {
        targets.push_back(
            {static_cast<std::uint32_t>(std::stoul(argv[i])), std::stoull(argv[i + 1])});
    }
    korv::os::AdminEnd admin(argv[1], argv[2]);
    std::optional<korv::os::AdminResult> r = admin.start(targets, std::stoi(argv[3]));
    if (!r) {
        pollfd p{admin.readyFd(), POLLIN, 0};
        if (::poll(&p, 1, 60000) != 1) {
            std::puts("timeout");
            admin.cancel();
            return 1;
        }
        r = admin.finish();
    }
    std::printf("%s\n", statusName(r->status));
    for (const auto& [pid, result] : r->each) {
        std::printf("%u %d\n", static_cast<unsigned>(pid), static_cast<int>(result));
    }
    if (!r->detail.empty()) {
        std::fprintf(stderr, "%s\n", r->detail.c_str());
    }
    return 0;
}
