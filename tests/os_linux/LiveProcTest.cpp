// The source on the live /proc, with real child processes.
#include "ProcFixture.hpp"

#include "os/linux/LinuxProcessSource.hpp"
#include "os/linux/ProcStat.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using korv::os::FillResult;
using korv::os::LinuxProcessSource;

// A child that optionally renames itself, tells the parent it is ready and
// sleeps until signalled. The destructor makes sure it is gone.
class Child {
public:
    explicit Child(const char* name = nullptr) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            if (name != nullptr) {
                ::prctl(PR_SET_NAME, name, 0, 0, 0);
            }
            const char ready = 1;
            (void)::write(fds[1], &ready, 1);
            for (;;) {
                ::pause();
            }
        }
        ::close(fds[1]);
        char ready = 0;
        (void)::read(fds[0], &ready, 1);
        ::close(fds[0]);
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

std::string selfExe() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

TEST(LiveProc, ChildNamedLikeFieldsParsesFromItsRealStat) {
    Child child(") 1 2 (R");
    ASSERT_GT(child.pid(), 0);
    const std::string dir = "/proc/" + std::to_string(child.pid());
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    korv::os::linux_proc::StatRecord rec;
    ASSERT_EQ(korv::os::linux_proc::readStatAt(fd, "stat", rec),
              korv::os::linux_proc::StatRead::ok);
    ::close(fd);
    EXPECT_EQ(rec.fields.comm, ") 1 2 (R");
    EXPECT_EQ(rec.fields.pid, static_cast<std::uint32_t>(child.pid()));
    EXPECT_EQ(rec.fields.ppid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(rec.fields.numThreads, 1);

    // In a whole snapshot the child hangs under us, named by its program file
    // (its command name does not matter there).
    LinuxProcessSource src;
    FillResult r{};
    const std::vector<std::byte> buf = korv::test::fill(src, r);
    ASSERT_EQ(r, FillResult::ok);
    const korv::test::Snapshot s = korv::test::readSnapshot(buf, src);
    const auto* seen = s.process(static_cast<std::uint32_t>(child.pid()));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->ppid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(seen->name, selfExe());
    ASSERT_EQ(seen->threads.size(), 1U);
    EXPECT_EQ(seen->threads[0].sysId, static_cast<std::uint32_t>(child.pid()));
    EXPECT_EQ(seen->threads[0].id, 1U);
    // We started after our parent, and the child after us.
    const auto* self = s.process(static_cast<std::uint32_t>(::getpid()));
    ASSERT_NE(self, nullptr);
    EXPECT_LE(self->startTime, seen->startTime);
}

TEST(LiveProc, KillEndsARealChildWithSigterm) {
    Child child;
    ASSERT_GT(child.pid(), 0);
    LinuxProcessSource src;
    FillResult r{};
    korv::test::fill(src, r);
    ASSERT_EQ(r, FillResult::ok);
    EXPECT_EQ(src.kill(static_cast<unsigned long>(child.pid())), korv::os::killSuccess);
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // Reaped: the id is free again, or already someone else's.
    const korv::os::KillResult again = src.kill(static_cast<unsigned long>(child.pid()));
    EXPECT_TRUE(again == korv::os::killAlreadyEnded || again == korv::os::killIdReused) << again;
}

} // namespace
