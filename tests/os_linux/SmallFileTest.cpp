// The os layer's one small-file reader and its owning descriptor: what each
// kind of path reads as, FIFOs and devices refused without waiting, and the
// cut at the buffer's end.
#include "os/SmallFile.hpp"
#include "os/Fd.hpp"

#include "../common/TempDir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

using korv::os::Fd;
using korv::os::ReadStatus;

namespace {

// Makes one path of each kind in a fresh temporary directory, passes it to both readers, and
// compares status, length, bytes and errno with what its table row expects. Each row's maker runs
// inside the loop, so no row sees files left by another. The remaining tests cover a name resolved
// against a directory descriptor, the exact edge of the size limit, and a descriptor handed from
// owner to owner and closed at the end of the scope.
struct PathCase {
    const char* name;
    // Makes the path below dir and answers it.
    std::string (*make)(const korv::test::TempDir& dir);
    ReadStatus whole;    // readSmallFile with a limit of 16 bytes
    ssize_t small;       // readSmallAt into 16 bytes
    std::string content; // what either reads when it reads
};

std::string regular(const korv::test::TempDir& d) {
    return d.write("regular", "four\n").string();
}
std::string empty(const korv::test::TempDir& d) {
    return d.write("empty", "").string();
}
// 17 bytes is one more than the 16 both readers are given, the smallest size that does not fit.
std::string large(const korv::test::TempDir& d) {
    return d.write("large", std::string(17, 'x')).string();
}
std::string missing(const korv::test::TempDir& d) {
    return (d.path() / "missing").string();
}
// Going on through a regular file fails with ENOTDIR, not ENOENT; the table expects it to count as
// missing all the same.
std::string underAFile(const korv::test::TempDir& d) {
    return d.write("file", "x").string() + "/below";
}
std::string directory(const korv::test::TempDir& d) {
    return d.path().string();
}
std::string fifo(const korv::test::TempDir& d) {
    const std::string p = (d.path() / "fifo").string();
    // An ASSERT_ macro returns without a value, so it cannot be used in a function that returns a
    // string.
    EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
    return p;
}
std::string device(const korv::test::TempDir&) {
    return "/dev/null";
}

TEST(SmallFile, EachKindOfPathReadsAsItShould) {
    const PathCase cases[] = {
        {"regular", regular, ReadStatus::ok, 5, "four\n"},
        {"empty", empty, ReadStatus::ok, 0, ""},
        // readSmallFile refuses what does not fit; readSmallAt cuts it.
        {"larger than the limit", large, ReadStatus::tooLarge, 16, std::string(16, 'x')},
        {"missing", missing, ReadStatus::missing, -1, ""},
        {"below a file", underAFile, ReadStatus::missing, -1, ""},
        {"directory", directory, ReadStatus::notRegular, -2, ""},
        // A FIFO with no writer would block a plain open for ever.
        {"fifo", fifo, ReadStatus::notRegular, -2, ""},
        {"device", device, ReadStatus::notRegular, -2, ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        const korv::test::TempDir dir;
        const std::string path = c.make(dir);
        // Starts with stale bytes, so the checks below show that a refused read clears the vector
        // and that an empty file leaves nothing behind.
        std::vector<std::uint8_t> bytes{1, 2, 3};
        struct ::stat st {};
        EXPECT_EQ(korv::os::readSmallFile(path, 16, bytes, &st), c.whole);
        if (c.whole == ReadStatus::ok) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.content);
            EXPECT_EQ(static_cast<std::size_t>(st.st_size), c.content.size());
        } else {
            EXPECT_TRUE(bytes.empty());
        }
        char buf[16];
        const ssize_t n = korv::os::readSmallAt(AT_FDCWD, path.c_str(), buf, sizeof buf);
        EXPECT_EQ(n, c.small);
        // Branches on the actual result, so an unexpected negative count is never turned into a
        // string length.
        if (n >= 0) {
            EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), c.content);
        } else if (n == -2) {
            EXPECT_EQ(errno, EINVAL);
        }
    }
}

TEST(SmallFile, RelativeNamesAreOpenedInTheGivenDirectory) {
    const korv::test::TempDir dir;
    dir.write("sub/stat", "1 (a) S\n");
    const Fd sub(::open((dir.path() / "sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(sub.get(), 0);
    char buf[32];
    const ssize_t n = korv::os::readSmallAt(sub.get(), "stat", buf, sizeof buf, true);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "1 (a) S\n");
}

TEST(SmallFile, TooLargeStillReportsTheFileStatus) {
    const korv::test::TempDir dir;
    const std::string path = dir.write("big", std::string(100, 'x')).string();
    std::vector<std::uint8_t> bytes;
    struct ::stat st {};
    // The limit is inclusive: 100 bytes are refused at 99 and read whole at 100.
    EXPECT_EQ(korv::os::readSmallFile(path, 99, bytes, &st), ReadStatus::tooLarge);
    EXPECT_EQ(st.st_size, 100);
    EXPECT_EQ(korv::os::readSmallFile(path, 100, bytes), ReadStatus::ok);
    EXPECT_EQ(bytes.size(), 100u);
}

TEST(Fd, ClosesWhatItHoldsOnceAndPassesItOnWhenMoved) {
    // The plain number is kept to ask the kernel about it once the owners are gone.
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        Fd a(raw);
        Fd b(std::move(a));
        EXPECT_EQ(a.get(), -1);
        EXPECT_EQ(b.get(), raw);
        Fd c;
        c = std::move(b);
        EXPECT_EQ(c.get(), raw);
        EXPECT_NE(::fcntl(raw, F_GETFD), -1);
    }
    // Holds only if nothing opens a descriptor after the scope ends, since the kernel reuses the
    // lowest free number.
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

} // namespace
