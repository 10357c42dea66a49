// Running korvelin-snapshot on another machine through OpenSSH's client, with
// the user's own configuration, keys and agent. The program never asks for
// nor holds a password: BatchMode makes ssh fail where it would ask.
//
// ssh joins the words after the host into one command line that the remote
// user's shell reads, so every word sent is one this program made: the
// remote program's path (checked by remoteProgramIsSafe) and fixed options
// and decimal numbers. The host is one argument after "--", never read by a
// shell here.
#pragma once

#include "os/RemoteFailure.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korv::os::remote {

// Where ssh is installed; it is never looked up through PATH.
inline constexpr const char* kSshPath = "/usr/bin/ssh";
// The program run on the other machine, found on its PATH there.
inline constexpr const char* kDefaultRemoteProgram = "korvelin-snapshot";
// The environment variable that names another one (an absolute path).
inline constexpr const char* kRemoteProgramVariable = "KORV_REMOTE_SNAPSHOT";

// Why a host is refused before ssh is started, or none when it may be tried:
// empty, beginning with '-' (ssh would take it for an option), or holding a
// blank or a control character.
HostProblem hostProblem(std::string_view host);
// Whether a remote program path may be handed to the remote shell: an
// absolute path of letters, digits and "/._+-" only, or the default name.
bool remoteProgramIsSafe(std::string_view path);

struct RunResult {
    enum class Status {
        exited,      // exitCode holds its status
        timedOut,    // the deadline passed; ssh was ended
        tooLarge,    // it wrote more than the most that was allowed; ssh was ended
        startFailed, // ssh could not be started (below, why)
        signalled,   // ssh was ended by a signal
        cancelled,   // the cancel descriptor became readable; ssh was ended
    };
    Status status = Status::startFailed;
    int exitCode = -1;
    std::string out; // its standard output
    std::string err; // the last 64 KiB of its standard error
    // For startFailed: the host refused, the remote program's path not safe
    // to send, or the call that failed ("pipe", "waitpid", ssh's path) and
    // its errno.
    HostProblem refusedHost = HostProblem::none;
    bool programUnsafe = false;
    std::string call;
    int error = 0;
};

class SshCommand {
public:
    // sshPath is fixed where the program is built (tests give a stand-in).
    explicit SshCommand(std::string host, std::string sshPath = kSshPath,
                        std::string remoteProgram = kDefaultRemoteProgram);

    // The remote program of the environment (KORV_REMOTE_SNAPSHOT) when it is
    // set, else the default; nullopt when it is set but not safe to send.
    static std::optional<std::string> remoteProgramFromEnvironment();

    const std::string& host() const { return host_; }
    // The argument list ssh is started with, its own path first.
    std::vector<std::string> arguments(const std::vector<std::string>& remoteArgs,
                                       std::chrono::milliseconds deadline) const;
    // Runs the remote program with remoteArgs and waits for it, at most
    // `deadline`; at most maxOutput bytes of standard output are taken. When
    // cancelFd (if not -1) becomes readable first, ssh is ended and reaped and
    // the run answers cancelled. Safe to call on another thread than the one
    // that made the command, which it does not change.
    RunResult run(const std::vector<std::string>& remoteArgs, std::chrono::milliseconds deadline,
                  std::size_t maxOutput, int cancelFd = -1) const;

private:
    std::string host_;
    std::string ssh_;
    std::string program_;
};

} // namespace korv::os::remote
