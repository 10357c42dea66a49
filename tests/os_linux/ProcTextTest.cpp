// The mountinfo parser, which mounts may be read, the device of a mapping,
// and the fate of SIGTERM from a status file, over
// texts as the kernel writes them.
#include "os/linux/MountInfo.hpp"
#include "os/linux/ProcStatus.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using korv::os::linux_proc::answersAlways;
using korv::os::linux_proc::Device;
using korv::os::linux_proc::deviceOfMapping;
using korv::os::linux_proc::mountOfDevice;
using korv::os::linux_proc::unansweringMountOnPath;

using korv::os::linux_proc::hidepidAt;
using korv::os::linux_proc::MountEntry;
using korv::os::linux_proc::parseMountInfo;
using korv::os::linux_proc::sigtermFate;
using korv::os::linux_proc::TermFate;

TEST(MountInfo, ParsesDevicesPointsTypesAndOptions) {
    // Three of the six lines are kept. Plain damage, a missing separator and a device that is not
    // a number cost their own line but not the ones after it. The kept lines have one, two and no
    // optional fields before the lone dash, so the type must be found from the dash and not at a
    // fixed position.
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
    // The kernel writes a blank as \040 and a backslash as \134; the mount point is compared after
    // both are decoded.
    EXPECT_EQ(m[1].mountPoint, "/mnt/with blank\\x");
    EXPECT_EQ(m[1].fsType, "fuse.sshfs");
    EXPECT_EQ(m[1].major, 98u);
    EXPECT_EQ(m[2].mountPoint, "/");
    EXPECT_EQ(m[2].minor, 1u);
}

// A later mount at the same point covers an earlier one, so the last proc line decides both ways:
// hidepid=2 under a mount without the option gives an empty result, and a plain mount under
// hidepid=1 gives 1. The settings 0 and off hide nothing and also come back empty. A word such as
// noaccess is returned as written.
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

// What a file's device decides: read on a mount that always answers, not read
// on one that may not, nor on a device that no table shows.
TEST(MountInfo, TheDeviceOfAFileDecidesWhetherItIsRead) {
    enum Answer { reads, mayNotAnswer, notMounted };
    // Types are admitted by name, so an unfamiliar one, newfs here, counts as one that may not
    // answer. A real disk behind the mount is no proof: fuseblk sits on /dev/sdb1, but a user
    // process serves it. In the last case the minor numbers differ, 2 against 1, and the whole
    // device must match.
    const struct {
        const char* line;
        Device device;
        Answer answer;
    } cases[] = {
        {"29 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw", {8, 1}, reads},
        {"30 29 0:30 / /home rw shared:2 - btrfs /dev/sda2 rw,subvol=/home", {0, 30}, reads},
        {"31 29 259:3 / /boot/efi rw - vfat /dev/nvme0n1p1 rw", {259, 3}, reads},
        {"32 29 0:25 / /tmp rw - tmpfs tmpfs rw", {0, 25}, reads},
        {"33 29 7:4 / /snap/core/1 ro - squashfs /dev/loop4 ro", {7, 4}, reads},
        {"34 29 0:51 / /var/lib/c/merged rw - overlay overlay rw,lowerdir=/a", {0, 51}, reads},
        {"35 29 253:0 / /srv rw - xfs /dev/mapper/vg-srv rw", {253, 0}, reads},
        {"40 29 0:52 / /mnt/box rw,nosuid - fuse.sshfs me@box: rw,user_id=0",
         {0, 52},
         mayNotAnswer},
        {"41 29 0:53 / /mnt/plain rw - fuse memfs rw", {0, 53}, mayNotAnswer},
        {"42 29 8:17 / /media/usb rw - fuseblk /dev/sdb1 rw", {8, 17}, mayNotAnswer},
        {"43 29 0:54 / /net/a rw - nfs4 a:/export rw,vers=4.2", {0, 54}, mayNotAnswer},
        {"44 29 0:55 / /net/b rw - nfs b:/old rw,vers=3", {0, 55}, mayNotAnswer},
        {"45 29 0:56 / /smb/c rw - cifs //c/share rw", {0, 56}, mayNotAnswer},
        {"46 29 0:57 / /smb/d rw - smb3 //d/share rw", {0, 57}, mayNotAnswer},
        {"47 29 0:58 / /mnt/vm rw - 9p hostshare rw", {0, 58}, mayNotAnswer},
        {"48 29 0:59 / /mnt/ceph rw - ceph 10.0.0.1:/ rw", {0, 59}, mayNotAnswer},
        {"49 29 0:60 / /misc rw - autofs systemd-1 rw", {0, 60}, mayNotAnswer},
        {"50 29 0:61 / /mnt/virt rw - virtiofs tag rw", {0, 61}, mayNotAnswer},
        {"51 29 0:62 / /mnt/new rw - newfs x rw", {0, 62}, mayNotAnswer},
        // The file's device is not the device of this line.
        {"52 29 8:1 / / rw - ext4 /dev/sda1 rw", {8, 2}, notMounted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<MountEntry> table = parseMountInfo(c.line);
        // With one parsed entry, a null pointer below means that the device did not match, not
        // that the line was refused.
        ASSERT_EQ(table.size(), 1u);
        const MountEntry* m = mountOfDevice(table, c.device);
        const Answer got = m == nullptr               ? notMounted
                           : answersAlways(m->fsType) ? reads
                                                      : mayNotAnswer;
        EXPECT_EQ(got, c.answer);
    }
    // The type as written, whole: no prefix, suffix or other case passes.
    for (const char* type : {"", "ext", "ext4x", "EXT4", "fuse.ext4", "tmpfs "}) {
        EXPECT_FALSE(answersAlways(type)) << '"' << type << '"';
    }
}

TEST(MountInfo, TheDeviceOfTheMappingOfAPath) {
    // The device in a mapping is hexadecimal, while mountinfo writes it in decimal: 00:34 here is
    // minor 52 there. The path begins after padding blanks and goes on to the end of the line, so
    // blanks inside it and the (deleted) mark belong to it. A line break in a path is written as
    // \012.
    const std::string maps = "00400000-00401000 r--p 00000000 00:00 0 \n"
                             "55d0c3a00000-55d0c3a02000 r--p 00000000 fd:01 1312   "
                             "      /usr/bin/sleep\n"
                             "55d0c3a02000-55d0c3a06000 r-xp 00002000 fd:01 1312   "
                             "      /usr/bin/sleep\n"
                             "55d0c4e6c000-55d0c4e8d000 rw-p 00000000 00:00 0      "
                             "      [heap]\n"
                             "7f3a1c000000-7f3a1c022000 r--p 00000000 08:02 77     "
                             "      /usr/lib/x86_64-linux-gnu/libc.so.6\n"
                             "7f3a1d000000-7f3a1d001000 r--p 00000000 00:34 9      "
                             "      /opt/my prog (deleted)\n"
                             "7f3a1e000000-7f3a1e001000 r--p 00000000 00:35 10     "
                             "      /opt/two\\012lines\n"
                             "7f3a1f000000-7f3a1f001000 r--p 00000000 zz:35 11     "
                             "      /opt/damaged\n";
    // Paths are asked for in decoded form and must match whole. The device zz:35 is not
    // hexadecimal, so /opt/damaged gives no result. The empty path must not match the first line,
    // whose path is empty as well but whose inode is 0.
    const struct {
        const char* path;
        std::optional<Device> device;
    } cases[] = {
        {"/usr/bin/sleep", Device{0xfd, 1}},
        {"/usr/lib/x86_64-linux-gnu/libc.so.6", Device{8, 2}},
        {"/opt/my prog (deleted)", Device{0, 0x34}},
        {"/opt/two\nlines", Device{0, 0x35}},
        {"/opt/damaged", std::nullopt},
        {"/usr/bin/slee", std::nullopt}, // a prefix of a path is not the path
        {"/usr/bin/sleep2", std::nullopt},
        {"[heap]", std::nullopt}, // no file: inode 0
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(deviceOfMapping(maps, c.path), c.device);
    }
    EXPECT_EQ(deviceOfMapping("", "/usr/bin/sleep"), std::nullopt);
}

// Path resolution over a table and a set of links: the first mount on the
// way that may not answer, and never a question about anything below it.
TEST(MountInfo, AMountThatMayNotAnswerOnThePathToAFile) {
    // Mount 4 is a local disk below a remote one, so taking the nearest mount would miss the
    // remote one above it. Mount 7 covers mount 6 at the same point, so taking the first matching
    // line would be wrong there.
    const std::vector<MountEntry> table =
        parseMountInfo("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                       "2 1 8:2 / /home rw - ext4 /dev/sda2 rw\n"
                       "3 1 0:40 / /mnt/remote rw - fuse.sshfs me@box: rw\n"
                       "4 3 8:3 / /mnt/remote/local rw - ext4 /dev/sda3 rw\n"
                       "5 1 0:41 / /net rw - nfs4 srv:/ rw\n"
                       "6 1 0:42 / /mnt/over rw - nfs srv:/x rw\n"
                       "7 6 0:43 / /mnt/over rw - tmpfs tmpfs rw\n");
    // A relative target is resolved from the directory that holds the link: ../../mnt/remote
    // climbs from /usr/lib to the root and ends at /mnt/remote. /loop leads to itself, so without
    // a bound on the links followed the resolution would not end.
    const std::map<std::string, std::string> links = {
        {"/lib", "usr/lib"},
        {"/opt/fast", "/mnt/remote/x"},
        {"/usr/lib/up", "../../mnt/remote"},
        {"/loop", "/loop"},
    };
    std::set<std::string> asked;
    // Notes the path before it answers, so that the loop after the cases can check what was asked.
    // A path that is no link gives an empty result.
    const auto readLink = [&](const std::string& p) -> std::optional<std::string> {
        asked.insert(p);
        const auto it = links.find(p);
        return it == links.end() ? std::nullopt : std::optional(it->second);
    };
    const struct {
        const char* path;
        const char* type; // nullptr: every mount on the way answers
    } cases[] = {
        {"/usr/lib/x86_64-linux-gnu", nullptr},
        {"/lib/x86_64-linux-gnu", nullptr}, // through a relative link
        {"/home/me/lib", nullptr},
        {"/mnt/remotelib", nullptr}, // the text of a mount point is not a mount point
        {"/mnt/over/lib", nullptr},  // the last mount at a point is the one seen
        {"/mnt/remote", "fuse.sshfs"},
        {"/mnt/remote/lib", "fuse.sshfs"},
        {"/mnt/remote/local/lib", "fuse.sshfs"}, // a local mount below one that may not answer
        {"/opt/fast/lib", "fuse.sshfs"},         // an absolute link into it
        {"/usr/lib/up/lib", "fuse.sshfs"},       // a relative link with ".."
        {"/home/../mnt/./remote//lib", "fuse.sshfs"},
        {"/net/srv/lib", "nfs4"},
        {"mnt/remote", "fuse.sshfs"}, // relative: from the root
        {"/loop/lib", nullptr},       // too many links: the open fails at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const MountEntry* m = unansweringMountOnPath(table, c.path, readLink);
        EXPECT_EQ(m == nullptr ? std::string("(none)") : m->fsType,
                  c.type == nullptr ? std::string("(none)") : c.type);
    }
    // Reading a link on a dead network mount can block, so the walk must look a path up in the
    // table before it asks about it; even the mount points themselves must not be asked for. The
    // trailing slash in the prefix leaves out /mnt/remotelib, which is a sibling and may be asked
    // about.
    for (const std::string& p : asked) {
        EXPECT_FALSE(p == "/mnt/remote" || p.starts_with("/mnt/remote/") || p == "/net" ||
                     p.starts_with("/net/"))
            << p;
    }
    // On a root that may not answer nothing at all is read.
    const std::vector<MountEntry> nfsRoot = parseMountInfo("1 0 0:20 / / rw - nfs srv:/ rw\n");
    const MountEntry* m = unansweringMountOnPath(nfsRoot, "/usr/lib", readLink);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->fsType, "nfs");
}

// SIGTERM is signal 15 and so bit 14 of a mask, 0x4000. The kernel drops it for process 1 of a pid
// namespace that has no handler for it. That takes two facts: the SigCgt bit, and the last number
// on the NSpid line, which is the pid in the innermost namespace. For 9000 33 1 that number is 1,
// so the signal is dropped although the pid seen from outside is 9000.
TEST(ProcStatus, TheFateOfSigterm) {
    // The mask 2 in the first init case is a handler for signal 2, which does not help SIGTERM.
    // Without an NSpid line the pid passed in decides. If the signal lines are absent or a mask is
    // unreadable, the fate is unknown, even for process 1.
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
