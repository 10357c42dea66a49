// The scan's side of the program-file helper: starts korvelin-probe, asks it
// one thing at a time and waits for each answer no longer than a deadline.
// A helper that does not answer in time is killed and left behind, never
// waited for: it may sit in the kernel on a file system that stopped
// answering, where not even SIGKILL ends it until that file system wakes.
// The next question starts a new one.
#pragma once

#include "os/Fd.hpp"
#include "os/elf/LibraryResolver.hpp"
#include "os/linux/ProbeWire.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace korv::os::linux_proc {

// Where korvelin-probe lies: the path set by setProbeProgram, else beside
// this program's own file (the build tree), else in the package's directory
// under libexec, found from this program's own directory (the installed tree).
std::string probeProgram();
// For test programs, which do not lie beside the helper.
void setProbeProgram(std::string path);

class ProbeClient {
public:
    // A few hundred milliseconds: far more than any local file system needs
    // for the look at one program, short enough not to be felt.
    static constexpr std::chrono::milliseconds kDeadline{300};

    ProbeClient(std::string procRoot, elf::ResolverConfig config);
    ~ProbeClient();
    ProbeClient(const ProbeClient&) = delete;
    ProbeClient& operator=(const ProbeClient&) = delete;

    enum class Outcome {
        answered,    // answer holds the helper's answer
        silent,      // no answer within the deadline: the helper was left behind
        missing,     // the helper is not installed
        unstartable, // the helper cannot be started (error)
        broken,      // the helper ended or broke the format: it was left behind
    };
    struct Result {
        Outcome outcome = Outcome::broken;
        int error = 0;
        probe::Answer answer;
    };

    // Tells a running helper that a snapshot begins; one started later
    // begins with it anyway.
    void beginSnapshot();
    // Asks op about process `pid` started at `startTime`. Safe on several
    // threads: one question at a time.
    Result ask(probe::Op op, std::uint32_t pid, std::uint64_t startTime);

    // For tests: another deadline; the helper's process id (-1 for none).
    void setDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }
    pid_t helperPid() const;

private:
    // Starts a helper: answered, or why not (missing, unstartable with errno).
    Outcome start(int& error);
    enum class Read { ok, late, broken };
    Read send(std::string_view bytes, std::chrono::steady_clock::time_point until);
    Read receive(std::string& body, std::chrono::steady_clock::time_point until);
    void leaveBehind();

    std::string procRoot_;
    elf::ResolverConfig config_;
    std::chrono::milliseconds deadline_ = kDeadline;
    mutable std::mutex lock_;
    Fd socket_;
    pid_t pid_ = -1;
    std::uint32_t seq_ = 0;
    // Why the helper could not be started (answered: it could), until the
    // next snapshot: a missing helper is not looked for once per process.
    Outcome startFailure_ = Outcome::answered;
    int startError_ = 0;
};

} // namespace korv::os::linux_proc
