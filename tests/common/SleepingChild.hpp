// A child process for tests that need a real process to look at or signal.
#pragma once

#include <string>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korv::test {

// Forks a child that runs `setup` (it may rename itself, change its signal
// dispositions or exit at once), tells the parent it is ready and sleeps until
// signalled. The constructor returns once the child is ready or gone; the
// destructor makes sure it is gone.
class SleepingChild {
public:
    SleepingChild() : SleepingChild([] {}) {}
    template <class Setup> explicit SleepingChild(Setup setup) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            setup();
            const char ready = 1;
            (void)::write(fds[1], &ready, 1);
            for (;;) {
                ::pause();
            }
        }
        ::close(fds[1]);
        char ready = 0;
        (void)::read(fds[0], &ready, 1); // 0 bytes when setup ended the child
        ::close(fds[0]);
    }
    ~SleepingChild() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    SleepingChild(const SleepingChild&) = delete;
    SleepingChild& operator=(const SleepingChild&) = delete;

    pid_t pid() const { return pid_; }
    std::string pidText() const { return std::to_string(pid_); }
    // Waits for it to end and answers its waitpid status.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

protected:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

} // namespace korv::test
