// The cgroup reader (unit and container of a process) and the status lines
// read with it, over files as real systems write them.
#include "os/linux/Cgroup.hpp"
#include "os/linux/ProcStatus.hpp"

#include "../common/TempDir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include <optional>
#include <string>

using namespace std::string_literals;

namespace {

using korv::os::ContainerRef;
using korv::os::ServiceUnit;
using korv::os::linux_proc::CgroupOwner;
using korv::os::linux_proc::parseBootTime;
using korv::os::linux_proc::parseCgroupFile;
using korv::os::linux_proc::parseCgroupPath;
using korv::os::linux_proc::parseEffectiveUid;
using korv::os::linux_proc::parseNsPid;
using korv::os::linux_proc::unitCgroupPath;

// Has 64 lower-case hex digits, the form in which a container id is accepted. The garbage cases
// below change its length or the case of one letter.
const std::string kId = "3f2a8c1d9e7b6a5f4e3d2c1b0a9f8e7d6c5b4a3f2e1d0c9b8a7f6e5d4c3b2a19";

// Without a uid this is a unit of the system's service manager, with one a unit of that user's
// own. Uid 0 is a value like any other and differs from having none.
ServiceUnit unit(std::string name, std::optional<std::uint32_t> user = std::nullopt) {
    return ServiceUnit{std::move(name), user};
}
// The last field is false for a container known by its id and true, as in named(), for one known
// by a name.
ContainerRef hex(const char* engine) {
    return ContainerRef{engine, kId, false};
}
ContainerRef named(const char* engine, std::string name) {
    return ContainerRef{engine, std::move(name), true};
}

// Service and container are independent of each other: a docker-<id>.scope gives both,
// /docker/<id> gives a container without a unit, and /system.slice/cron.service the reverse. An
// empty optional means that the parser must report nothing.
struct PathCase {
    const char* what;
    std::string path;
    std::optional<ServiceUnit> service;
    std::optional<ContainerRef> container;
};

TEST(CgroupPath, UnitsAndContainersOfRealWorldLayouts) {
    // An id alone does not make a container; the names around it decide the engine. pod.../<id>
    // counts below kubepods but not below /other, and the scope of conmon holds an id yet is no
    // container. Machine names are unescaped while the unit keeps its spelling:
    // machine-debian\x2dtest.scope gives the machine debian-test. A damaged escape or an empty
    // name leaves the unit and drops the machine.
    const PathCase cases[] = {
        // systemd units
        {"system service", "/system.slice/cron.service", unit("cron.service"), {}},
        {"pid 1", "/init.scope", unit("init.scope"), {}},
        {"login session",
         "/user.slice/user-1000.slice/session-2.scope",
         unit("session-2.scope"),
         {}},
        {"template instance",
         "/system.slice/system-getty.slice/getty@tty1.service",
         unit("getty@tty1.service"),
         {}},
        {"escaped instance kept as named",
         "/system.slice/system-systemd\\x2dfsck.slice/systemd-fsck@dev-sda1.service",
         unit("systemd-fsck@dev-sda1.service"),
         {}},
        {"cgroup delegated below the service",
         "/system.slice/docker.service/sub/group",
         unit("docker.service"),
         {}},
        {"slice alone", "/user.slice/user-1000.slice", unit("user-1000.slice"), {}},
        {"systemd's underscore escape", "/_cpu.slice/_tasks.service", unit("tasks.service"), {}},
        {"root", "/", {}, {}},
        {"unknown layout", "/process_api/5902105cc5bcf9f2d86ed2069d200419", {}, {}},
        // a user's own service manager
        {"user's app",
         "/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-org.gnome.Terminal.slice/vte-spawn-5f1c.scope",
         unit("vte-spawn-5f1c.scope", 1000),
         {}},
        {"user manager itself",
         "/user.slice/user-1000.slice/user@1000.service/init.scope",
         unit("init.scope", 1000),
         {}},
        {"user's slice alone",
         "/user.slice/user-1000.slice/user@1000.service/app.slice",
         unit("app.slice", 1000),
         {}},
        {"user manager of old systemd",
         "/user.slice/user-1000.slice/user@1000.service",
         unit("user@1000.service"),
         {}},
        {"user@ with a bad uid is a plain unit",
         "/user.slice/user@10x0.service/a.service",
         unit("a.service"),
         {}},
        // containers
        {"docker, systemd driver", "/system.slice/docker-" + kId + ".scope",
         unit("docker-" + kId + ".scope"), hex("docker")},
        {"docker, cgroupfs driver", "/docker/" + kId, {}, hex("docker")},
        {"docker, nested cgroup", "/docker/" + kId + "/init", {}, hex("docker")},
        {"podman rootless",
         "/user.slice/user-1000.slice/user@1000.service/user.slice/libpod-" + kId +
             ".scope/container",
         unit("libpod-" + kId + ".scope", 1000), hex("podman")},
        {"podman, cgroupfs driver", "/libpod_parent/libpod-" + kId, {}, hex("podman")},
        {"podman's conmon is no container",
         "/machine.slice/libpod-conmon-" + kId + ".scope",
         unit("libpod-conmon-" + kId + ".scope"),
         {}},
        {"kubernetes, systemd driver",
         "/kubepods.slice/kubepods-burstable.slice/"
         "kubepods-burstable-pod0a1b2c3d_4e5f_6789_abcd_ef0123456789.slice/cri-containerd-" +
             kId + ".scope",
         unit("cri-containerd-" + kId + ".scope"), hex("containerd")},
        {"kubernetes with cri-o",
         "/kubepods.slice/kubepods-besteffort.slice/kubepods-besteffort-pod1234.slice/crio-" + kId +
             ".scope",
         unit("crio-" + kId + ".scope"), hex("cri-o")},
        {"kubernetes, cgroupfs driver",
         "/kubepods/burstable/pod0a1b2c3d-4e5f-6789-abcd-ef0123456789/" + kId,
         {},
         hex("kubernetes")},
        {"kubernetes guaranteed pod", "/kubepods/pod0a1b2c3d-4e5f/" + kId, {}, hex("kubernetes")},
        {"pod layout without kubepods", "/other/pod0a1b2c3d-4e5f/" + kId, {}, {}},
        {"lxc 4", "/lxc.payload.web1", {}, named("lxc", "web1")},
        {"lxc 4 with systemd inside", "/lxc.payload.web1/system.slice/nginx.service",
         unit("nginx.service"), named("lxc", "web1")},
        {"lxc monitor is no container", "/lxc.monitor.web1", {}, {}},
        {"lxc before 4", "/lxc/web1", {}, named("lxc", "web1")},
        {"nspawn machine", "/machine.slice/machine-debian\\x2dtest.scope/payload",
         unit("machine-debian\\x2dtest.scope"), named("machine", "debian-test")},
        {"libvirt vcpu", "/machine.slice/machine-qemu\\x2d1\\x2dubuntu.scope/libvirt/vcpu0",
         unit("machine-qemu\\x2d1\\x2dubuntu.scope"), named("machine", "qemu-1-ubuntu")},
        {"nspawn service", "/machine.slice/systemd-nspawn@box\\x2e1.service/payload",
         unit("systemd-nspawn@box\\x2e1.service"), named("machine", "box.1")},
        {"escape to a control byte", "/machine.slice/machine-a\\x0ab.scope",
         unit("machine-a\\x0ab.scope"), named("machine", "a\nb")},
        {"damaged escape: a unit, no machine",
         "/machine-a\\x2.scope",
         unit("machine-a\\x2.scope"),
         {}},
        {"escape not hex", "/machine-a\\xzz.scope", unit("machine-a\\xzz.scope"), {}},
        {"empty machine name", "/machine-.scope", unit("machine-.scope"), {}},
        // what the kernel adds
        {"removed cgroup", "/system.slice/cron.service (deleted)", unit("cron.service"), {}},
        {"seen from another cgroup namespace",
         "/../../system.slice/ssh.service",
         unit("ssh.service"),
         {}},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.what);
        // No delegation is passed, so each name on the path counts as it is written.
        const CgroupOwner got = parseCgroupPath(c.path);
        EXPECT_EQ(got.service, c.service);
        EXPECT_EQ(got.container, c.container);
    }
}

TEST(CgroupPath, GarbageGivesNothingRatherThanAGuess) {
    // One digit less than the 64 of a full id.
    const std::string shortId = kId.substr(0, 63);
    std::string upper = kId;
    // Puts a valid hex digit in place of the leading 3, so the length is still right and the upper
    // case is the one thing wrong with the id.
    upper[0] = 'F';
    // In the case with a NUL the s suffix matters: it keeps the bytes after the NUL, where a plain
    // literal would end at "/a". The overlong name has 300 letters and the suffix, 308 characters
    // in all.
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"empty", ""},
        {"only slashes", "///"},
        {"id one digit short", "/docker/" + shortId},
        {"id one digit long", "/docker/" + kId + "0"},
        {"upper-case hex", "/docker/" + upper},
        {"scope with a tail", "/docker-" + kId + ".scopex"},
        {"bare suffix", "/.service"},
        {"blank in a unit name", "/system.slice x/foo bar.service"},
        {"non-ASCII unit name", "/caf\xc3\xa9.service"},
        {"invalid UTF-8", "/\xff\xfe.scope"},
        {"NUL inside", "/a\0b.service"s},
        {"unit name too long", "/" + std::string(300, 'a') + ".service"},
        {"empty lxc name", "/lxc.payload."},
        {"suffix alone", " (deleted)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CgroupOwner got = parseCgroupPath(c.path);
        EXPECT_EQ(got.service, std::nullopt);
        EXPECT_EQ(got.container, std::nullopt);
    }
}

// Below a delegation point (a cgroup directory a user owns) every name is
// that user's own: a "docker-<id>.scope" there is no container, and a
// "user@0.service" there is not root's; above it, names count as ever.
TEST(CgroupPath, NamesBelowADelegationPointAreTheUsersOwn) {
    using korv::os::linux_proc::Delegation;
    const std::string user = "/user.slice/user-1000.slice/user@1000.service";
    const struct {
        const char* what;
        std::string path;
        // The first number counts path components up to and including the delegation point, and
        // the second is the uid of its owner. In /system.slice/build.service/work, {2, 1000} makes
        // build.service the point. That component still counts as the system's, so the unit is
        // reported without a user. In the last case the docker scope is itself the point and
        // remains a container, while x.scope below it is the user's.
        Delegation delegated;
        std::optional<ServiceUnit> service;
        std::optional<ContainerRef> container;
    } cases[] = {
        {"a Docker-like scope the user made",
         user + "/app.slice/docker-" + kId + ".scope",
         {3, 1000},
         unit("docker-" + kId + ".scope", 1000),
         std::nullopt},
        {"root's unit name the user made",
         user + "/user@0.service/ssh.service",
         {3, 1000},
         unit("ssh.service", 1000),
         std::nullopt},
        {"a service delegated by the system",
         "/system.slice/build.service/docker-" + kId + ".scope",
         {2, 1000},
         unit("docker-" + kId + ".scope", 1000),
         std::nullopt},
        {"nothing named below it",
         "/system.slice/build.service/work",
         {2, 1000},
         unit("build.service"),
         std::nullopt},
        {"a container above the point",
         "/system.slice/docker-" + kId + ".scope/inner/x.scope",
         {2, 1000},
         unit("x.scope", 1000),
         hex("docker")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CgroupOwner got = parseCgroupPath(c.path, c.delegated);
        EXPECT_EQ(got.service, c.service);
        EXPECT_EQ(got.container, c.container);
    }
    // Without the delegation the same names mean what they say.
    EXPECT_EQ(parseCgroupPath(user + "/user@0.service/ssh.service").service,
              unit("ssh.service", 0));
    EXPECT_EQ(parseCgroupPath(user + "/app.slice/docker-" + kId + ".scope").container,
              hex("docker"));
}

// The first directory on the way that root does not own is the delegation
// point; a path from another cgroup namespace ("..") or one that is not
// there has none.
TEST(CgroupPath, TheDelegationPointIsTheFirstDirectoryRootDoesNotOwn) {
    using korv::os::linux_proc::Delegation;
    using korv::os::linux_proc::delegationOn;
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a directory to another user needs root";
    }
    korv::test::TempDir dir("korv-cgroup");
    std::filesystem::create_directories(dir.path() / "a/b/c/d");
    ASSERT_EQ(::chown((dir.path() / "a/b").c_str(), 1000, 1000), 0);
    // A deeper directory with yet another owner: the answer has to be the first one on the way, b,
    // and not the last.
    ASSERT_EQ(::chown((dir.path() / "a/b/c").c_str(), 1001, 1001), 0);
    // O_PATH is enough for a descriptor that serves as the starting point of path look-ups. The
    // temporary directory takes the place of the cgroup mount.
    const int root = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    // b is the second component, hence depth 2. That d belongs to root again does not end the
    // delegation.
    EXPECT_EQ(delegationOn(root, "/a/b/c/d"), (Delegation{2, 1000}));
    EXPECT_EQ(delegationOn(root, "/a"), std::nullopt);
    EXPECT_EQ(delegationOn(root, "/../a/b"), std::nullopt);
    // The walk passes a, which root owns, and then finds nothing, so b further along is not
    // reached.
    EXPECT_EQ(delegationOn(root, "/a/none/b"), std::nullopt);
    ::close(root);
}

TEST(CgroupFile, PicksTheSystemdHierarchyThenTheUnifiedOne) {
    // A line is hierarchy, controllers and path, divided at the first two colons, so
    // /odd:name.service keeps its own colon. A line with name=systemd among its comma-separated
    // controllers wins over the unified "0::" line wherever it stands. The unified line needs an
    // empty controller list, which rules out "0:cpu:". A path that does not begin with a slash is
    // refused.
    const struct {
        const char* what;
        std::string file;
        std::optional<std::string> path;
    } cases[] = {
        {"cgroup v2", "0::/system.slice/cron.service\n", "/system.slice/cron.service"},
        {"cgroup v1",
         "12:memory:/docker/abc\n5:cpu,cpuacct:/docker/abc\n1:name=systemd:/system.slice/"
         "x.service\n",
         "/system.slice/x.service"},
        {"hybrid: systemd's line wins wherever it is",
         "0::/system.slice/containerd.service\n3:cpu:/\n1:name=systemd:/docker/abc\n",
         "/docker/abc"},
        {"name=systemd among other names", "2:foo,name=systemd:/init.scope\n0::/\n", "/init.scope"},
        {"no newline at the end", "0::/init.scope", "/init.scope"},
        {"the first unified line", "0::/a.service\n0::/b.service\n", "/a.service"},
        {"colon inside the path", "0::/odd:name.service\n", "/odd:name.service"},
        {"v1 without systemd", "4:memory:/system.slice/x.service\n", std::nullopt},
        {"controllers on hierarchy 0 are not unified", "0:cpu:/x.service\n", std::nullopt},
        {"a name that only starts like systemd's", "1:name=systemdx:/x.service\n", std::nullopt},
        {"hierarchy id not a number", "x::/x.service\n", std::nullopt},
        {"one colon", "0:/x.service\n", std::nullopt},
        {"relative path", "0::x.service\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"blank lines", "\n\n\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = unitCgroupPath(c.file);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.path);
    }
    // Goes through both steps, picking the line and then parsing its path. Had the unified line
    // been picked, its "/" would have given no container.
    EXPECT_EQ(parseCgroupFile("1:name=systemd:/docker/" + kId + "\n0::/\n").container,
              hex("docker"));
    EXPECT_EQ(parseCgroupFile("garbage").service, std::nullopt);
}

TEST(StatusFile, NamespaceIdIsTheLastNSpidField) {
    // The kernel lists the process id from the outer namespace to the innermost one, so "70101 12
    // 1" gives 1. The key must begin a line; inside the value of Name it does not count. A last
    // field that is no plain decimal number from 1 to 2147483647 gives nothing, rather than the
    // field before it.
    const struct {
        const char* what;
        std::string file;
        std::optional<std::uint32_t> id;
    } cases[] = {
        {"one namespace", "Name:\tbash\nNSpid:\t4242\nNSsid:\t1\n", 4242},
        {"nested twice", "Pid:\t70101\nNSpid:\t70101\t12\t1\nUid:\t0\n", 1},
        {"last line without newline", "Name:\tx\nNSpid:\t9\t3", 3},
        {"absent (Linux before 4.1)", "Name:\tbash\nPid:\t4242\n", std::nullopt},
        {"key inside another line", "Name:\tNSpid:\t7\n", std::nullopt},
        {"empty line", "NSpid:\n", std::nullopt},
        {"not a number", "NSpid:\t12\tx\n", std::nullopt},
        {"signed", "NSpid:\t12\t-1\n", std::nullopt},
        {"zero", "NSpid:\t12\t0\n", std::nullopt},
        {"above pid_t", "NSpid:\t12\t2147483648\n", std::nullopt},
        {"leading zero", "NSpid:\t12\t07\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseNsPid(c.file), c.id);
    }
}

TEST(StatusFile, EffectiveUidAndBootTime) {
    // The fields are the real, effective, saved and file system uid, and the second one is wanted.
    // Here that is 0, root, which must stay distinct from no answer.
    EXPECT_EQ(parseEffectiveUid("Name:\tx\nUid:\t1000\t0\t0\t0\nGid:\t5\n"), 0U);
    EXPECT_EQ(parseEffectiveUid("Uid:\t1000\t1001\t1000\t1000\n"), 1001U);
    // With the real uid alone there is no effective one, and the real uid is not used in its
    // place.
    EXPECT_EQ(parseEffectiveUid("Uid:\t1000\n"), std::nullopt);
    EXPECT_EQ(parseEffectiveUid("Gid:\t1\t2\n"), std::nullopt);
    // The btime line is found among the others by its key and gives the boot time in seconds since
    // 1970.
    EXPECT_EQ(parseBootTime("cpu  1 2 3\nintr 5 0 0\nctxt 9\nbtime 1766390000\nprocesses 7\n"),
              1766390000);
    EXPECT_EQ(parseBootTime("btime x\n"), std::nullopt);
    EXPECT_EQ(parseBootTime("cpu 1\n"), std::nullopt);
}

} // namespace
