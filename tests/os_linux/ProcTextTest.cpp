// The mountinfo parser and the fate of SIGTERM from a status file, over
// texts as the kernel writes them.
#include "os/linux/MountInfo.hpp"
#include "os/linux/ProcStatus.hpp"

#include <gtest/gtest.h>

namespace {

using korv::os::linux_proc::hidepidAt;
using korv::os::linux_proc::MountEntry;
using korv::os::linux_proc::parseMountInfo;
using korv::os::linux_proc::sigtermFate;
using korv::os::linux_proc::TermFate;

TEST(MountInfo, ParsesDevicesPointsTypesAndOptions) {
    const std::vector<MountEntry> m = parseMountInfo(
        "22 28 0:21 / /proc rw,relatime shared:12 - proc proc rw,hidepid=invisible\n"
        "36 35 98:0 /mnt1 /mnt/with\\040blank\\134x rw,noatime master:1 propagate_from:2 - "
        "fuse.sshfs user@host: rw,user_id=0\n"
        "damaged line\n"
        "40 28 0:50 / /no/separator rw\n"
        "41 28 x:1 / /bad/device rw - ext4 /dev/sda rw\n"
        "42 28 8:1 / / rw - ext4 /dev/sda1 rw,errors=remount-ro");
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].major, 0u);
    EXPECT_EQ(m[0].minor, 21u);
    EXPECT_EQ(m[0].mountPoint, "/proc");
    EXPECT_EQ(m[0].fsType, "proc");
    EXPECT_EQ(m[0].superOptions, "rw,hidepid=invisible");
    EXPECT_EQ(m[1].mountPoint, "/mnt/with blank\\x");
    EXPECT_EQ(m[1].fsType, "fuse.sshfs");
    EXPECT_EQ(m[1].major, 98u);
    EXPECT_EQ(m[2].mountPoint, "/");
    EXPECT_EQ(m[2].minor, 1u);
}

TEST(MountInfo, HidepidIsTheOptionOfTheLastProcMountAtThePoint) {
    const struct {
        const char* what;
        const char* text;
        const char* hidden;
    } cases[] = {
        {"none", "1 0 0:1 / /proc rw - proc proc rw\n", ""},
        {"zero", "1 0 0:1 / /proc rw - proc proc rw,hidepid=0\n", ""},
        {"off", "1 0 0:1 / /proc rw - proc proc rw,hidepid=off\n", ""},
        {"number", "1 0 0:1 / /proc rw - proc proc rw,hidepid=2\n", "2"},
        {"word", "1 0 0:1 / /proc rw - proc proc rw,hidepid=noaccess,gid=5\n", "noaccess"},
        {"another point", "1 0 0:1 / /other rw - proc proc rw,hidepid=2\n", ""},
        {"not proc", "1 0 0:1 / /proc rw - tmpfs tmpfs rw,hidepid=2\n", ""},
        {"mounted over",
         "1 0 0:1 / /proc rw - proc proc rw,hidepid=2\n2 1 0:2 / /proc rw - proc proc rw\n", ""},
        {"mounted over, hiding",
         "1 0 0:1 / /proc rw - proc proc rw\n2 1 0:2 / /proc rw - proc proc rw,hidepid=1\n", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hidepidAt(parseMountInfo(c.text), "/proc"), c.hidden);
    }
}

TEST(ProcStatus, TheFateOfSigterm) {
    const struct {
        const char* what;
        const char* status;
        std::uint32_t pid;
        TermFate fate;
    } cases[] = {
        {"ordinary", "NSpid:\t500\nSigIgn:\t0000000000000000\nSigCgt:\t0000000000000000\n", 500,
         TermFate::delivered},
        // Ignoring it is the process\'s answer to the request; it was asked.
        {"ignores SIGTERM", "NSpid:\t500\nSigIgn:\t0000000000004000\nSigCgt:\t0\n", 500,
         TermFate::delivered},
        {"host init, no handler", "NSpid:\t1\nSigIgn:\t0\nSigCgt:\t0000000000000002\n", 1,
         TermFate::droppedAsInit},
        {"host init with a handler", "NSpid:\t1\nSigIgn:\t0\nSigCgt:\t0000000000004000\n", 1,
         TermFate::delivered},
        {"container init seen from the host", "NSpid:\t4242\t1\nSigIgn:\t0\nSigCgt:\t0\n", 4242,
         TermFate::droppedAsInit},
        {"process 1 of a nested namespace, seen from its parent namespace",
         "NSpid:\t9000\t33\t1\nSigIgn:\t0\nSigCgt:\t0\n", 9000, TermFate::droppedAsInit},
        {"second process of a container", "NSpid:\t4243\t2\nSigIgn:\t0\nSigCgt:\t0\n", 4243,
         TermFate::delivered},
        {"no NSpid line, process 1", "SigIgn:\t0\nSigCgt:\t0\n", 1, TermFate::droppedAsInit},
        {"no NSpid line, another", "SigIgn:\t0\nSigCgt:\t0\n", 7, TermFate::delivered},
        {"no signal lines", "Name:\tx\nNSpid:\t7\n", 7, TermFate::unknown},
        {"damaged mask", "SigIgn:\t0\nSigCgt:\tzz\n", 1, TermFate::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sigtermFate(c.status, c.pid), c.fate);
    }
}

} // namespace
