#include "os/linux/TreeEnd.hpp"

#include "os/SmallFile.hpp"
#include "os/linux/DisplayName.hpp"
#include "os/linux/ProcDir.hpp"
#include "os/linux/ProcStat.hpp"
#include "os/linux/ProcStatus.hpp"
#include "os/linux/ProcessPin.hpp"
#include "os/linux/SourceParts.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korv::os::linux_proc {

namespace {

// Each round of looking for late children stops all it finds, and a stopped
// process starts no more, so the rounds end when every new child was caught.
// A tree can only outrun this many rounds if its members keep starting
// children faster than one round takes, ever deeper; what is left then was
// never stopped and is not signalled.
constexpr int kMaxLateRounds = 1000;

// How long the sequence waits, in all, for stops to take effect. A member in
// an uninterruptible sleep (a file system that does not answer) never stops;
// the wait for it must not hold End tree for longer than a user would wait.
constexpr std::chrono::seconds kStopWait{2};

// At most this many processes are listed as outside the tree: a member that
// started thousands of daemons is told of by the first of them.
constexpr std::size_t kMaxOutside = 4096;

// Whether the text of a /proc/[pid]/cgroup file places the process in some
// control group below a hierarchy's root: every process is somewhere below
// the root, so sharing only that says nothing.
bool belowRoot(std::string_view cgroups) {
    while (!cgroups.empty()) {
        const std::size_t end = cgroups.find('\n');
        const std::string_view line = cgroups.substr(0, end);
        if (!line.empty() && !line.ends_with(":/")) {
            return true;
        }
        cgroups = end == std::string_view::npos ? std::string_view() : cgroups.substr(end + 1);
    }
    return false;
}

// Descriptors left to the rest of the program while a tree is ended (the
// threads of a scan, the window system's connection): a batch never takes
// them.
constexpr rlim_t kSpareDescriptors = 64;
// Beside the pins a batch holds, a pin opens a process's stat for a moment,
// and a late child's parent is opened to check its start time.
constexpr std::size_t kWorkingDescriptors = 2;

// A member is held open from its start-time check to its stop, and where the
// descriptors allow, on to its signal. A large tree needs more than the usual
// soft limit of 1,024, so the soft limit is raised towards the hard one while
// the tree is ended, and put back.
class DescriptorLimit {
public:
    explicit DescriptorLimit(std::size_t members) {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) {
            return;
        }
        const rlim_t wanted = static_cast<rlim_t>(members) + 4 * kSpareDescriptors;
        if (saved_.rlim_cur == RLIM_INFINITY || saved_.rlim_cur >= wanted) {
            return;
        }
        rlimit raised = saved_;
        raised.rlim_cur =
            saved_.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, saved_.rlim_max);
        raised_ = ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
    }
    ~DescriptorLimit() {
        if (raised_) {
            ::setrlimit(RLIMIT_NOFILE, &saved_);
        }
    }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit saved_{};
    bool raised_ = false;
};

// How many members this end may hold open at once: what the soft limit
// leaves beside the descriptors open now, less those left to the rest of the
// program (half of what is left, when that is little). At least 1; a pin that
// still finds no descriptor is counted as failed.
std::size_t descriptorBudget() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<std::size_t>::max();
    }
    // The descriptors open now, read from our own /proc (not the one the
    // tree is read from, which a test may lay out).
    std::size_t open = 0;
    const Fd fds(::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fds.get() < 0 || !forEachEntry<4096>(fds.get(), [&](const char* name) {
            open += name[0] >= '0' && name[0] <= '9' ? 1 : 0;
        })) {
        open = static_cast<std::size_t>(lim.rlim_cur / 2);
    }
    const std::size_t limit = static_cast<std::size_t>(lim.rlim_cur);
    const std::size_t left = limit > open ? limit - open : 0;
    const std::size_t spare = kSpareDescriptors + kWorkingDescriptors;
    const std::size_t budget = left > 2 * spare ? left - spare : left / 2;
    return std::max<std::size_t>(1, budget);
}

enum class State {
    held,    // pinned, not stopped yet
    stopped, // sent SIGSTOP; must be continued
    self,    // this program: never stopped, signalled last
    done,    // counted; nothing more to do
};

// One member. Its pin is held while the descriptors allow and closed
// otherwise; pin.key stays the identity it was checked to have, and every
// later signal first opens it again by id and compares the start time.
struct Held {
    PinnedProcess pin;
    TreeMember member;
    State state = State::held;
    bool late = false; // started after the snapshot
};

// The tree is worked in batches that fit the descriptors there are: each batch
// is pinned, checked, stopped and waited for; then the pins of all but the
// first members (up to half the budget, held for the whole end) are closed. A
// stopped process starts no child and cannot end by itself, so a member
// whose pin was closed is still the process it was, unless someone else ended
// it meanwhile; then its id is free, and opening it again by id finds no
// process, a zombie, or a stranger with a later start time, none of which is
// touched.
class Sequence {
public:
    Sequence(int rootFd, SignalCalls& signals, std::uint32_t selfPid, int sig,
             TreeEndResult& result)
        : rootFd_(rootFd), signals_(signals), self_(selfPid), sig_(sig), result_(result),
          budget_(descriptorBudget()), keep_(budget_ / 2),
          stopDeadline_(std::chrono::steady_clock::now() + kStopWait) {}
    // Whatever happened, nothing stays stopped.
    ~Sequence() { continueAll(); }
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;

    // Pins a member of the snapshot and checks it is the process it saw.
    void pinMember(const TreeMember& m) {
        if (handled_.contains(m.key.pid)) {
            return; // listed twice
        }
        Held h;
        h.member = m;
        const KillResult r = pinFitting(m.key.pid, h.pin);
        if (r != killSuccess) {
            count(h, r);
            return;
        }
        handled_.emplace(m.key.pid, h.pin.key.startTime);
        if (h.pin.key != m.key || h.pin.exited) {
            // Ended since the snapshot; a process that took its id since is
            // a stranger and is left alone.
            ++result_.alreadyEnded;
            return;
        }
        if (h.pin.kernelThread) {
            ++result_.failed; // kernel threads take no signals from user space
            return;
        }
        if (dropsSignal(h.pin)) {
            result_.cannotEnd.push_back(h.member);
            return;
        }
        h.state = h.pin.key.pid == self_ ? State::self : State::held;
        add(std::move(h));
    }

    // Stops the batch pinned last, waits for it, and closes the pins that do
    // not stay held.
    void flush() {
        stopFrom(batchStart_);
        for (std::size_t i = std::max(batchStart_, keep_); i < held_.size(); ++i) {
            release(held_[i]);
        }
        batchStart_ = held_.size();
    }

    // Pins and stops the children of stopped members (and of this program)
    // that are no members yet, round after round until a round finds none.
    void collectLateChildren() {
        for (int round = 0; round < kMaxLateRounds; ++round) {
            parents_.clear();
            for (const Held& h : held_) {
                if (h.state == State::stopped || h.state == State::self) {
                    parents_.emplace(h.pin.key.pid, h.pin.key.startTime);
                }
            }
            const std::size_t before = held_.size();
            // Each round reads the directory from its start again.
            if (::lseek(rootFd_, 0, SEEK_SET) != 0) {
                return;
            }
            forEachEntry<32768>(rootFd_, [&](const char* name) {
                std::uint32_t pid = 0;
                if (parseId(name, pid)) {
                    considerLateChild(pid);
                }
            });
            if (held_.size() == before) {
                return;
            }
            flush();
        }
    }

    // Sends `sig` to every stopped member, continues them all, and last
    // signals this program if it is a member.
    void signalAll(int sig) {
        for (std::size_t i = 0; i < held_.size(); ++i) {
            Held& h = held_[i];
            if (h.state != State::stopped) {
                continue;
            }
            if (const KillResult r = repin(h); r != killSuccess) {
                count(h, r);
                if (r == killAlreadyEnded || r == killIdReused) {
                    // Ended by someone else while it was stopped; not ours now.
                    h.state = State::done;
                }
                // Otherwise (its stat unreadable for a moment, no descriptor
                // left) it is still stopped: continueAll tries it again.
                continue;
            }
            const int e = signalPinned(signals_, h.pin, sig);
            if (e == 0) {
                ended(h);
            } else {
                count(h, resultOfErrno(e));
            }
            // h stays stopped until continueAll.
            releaseUnkept(i);
        }
        continueAll();
        for (std::size_t i = 0; i < held_.size(); ++i) {
            Held& h = held_[i];
            if (h.state != State::self) {
                continue;
            }
            result_.selfIncluded = true;
            h.state = State::done;
            if (const KillResult r = repin(h); r != killSuccess) {
                count(h, r);
                continue;
            }
            const int e = signalPinned(signals_, h.pin, sig);
            if (e == 0) {
                ended(h);
            } else {
                count(h, resultOfErrno(e));
            }
        }
    }

    // Looks, once every member is stopped, for processes that started since
    // the snapshot and run outside the tree, tied to it by what a child
    // inherits and a member has but their parent has not: its session, its
    // process group or its control groups. A process whose parent ends goes to the nearest
    // subreaper above it, or else to the first process of its pid namespace
    // (prctl(2), PR_SET_CHILD_SUBREAPER): for a member's descendant that is a
    // member (its child is a late child, and ended) or an ancestor of the
    // root, whose children are looked at here. Their descendants are listed
    // with them. None is signalled.
    void lookOutside(const OutsideLook& look) {
        if (look.since == ProcessKey::kNeverStarted || look.adopters.empty()) {
            return;
        }
        std::unordered_map<std::uint32_t, std::uint64_t> adopters;
        for (const ProcessKey& k : look.adopters) {
            adopters.emplace(k.pid, k.startTime);
        }
        struct Candidate {
            ProcessKey key;
            std::uint32_t ppid = 0;
            bool adopted = false; // a child of an ancestor, tied to a member
        };
        std::vector<Candidate> found;
        if (::lseek(rootFd_, 0, SEEK_SET) != 0) {
            return;
        }
        forEachEntry<32768>(rootFd_, [&](const char* name) {
            std::uint32_t pid = 0;
            PinnedProcess p;
            if (!parseId(name, pid) || pid == self_ || pinProcess(rootFd_, pid, p) != killSuccess) {
                return;
            }
            const auto member = handled_.find(pid);
            if ((member != handled_.end() && member->second == p.key.startTime) || p.exited ||
                p.kernelThread || p.key.startTime <= look.since || p.ppid == self_) {
                return; // a member, not started since the snapshot, or ours
            }
            Candidate c{.key = p.key, .ppid = p.ppid, .adopted = false};
            if (const auto a = adopters.find(p.ppid); a != adopters.end()) {
                // Pinned after the child's parent id was read: an adopter
                // that still has its start time was its parent then.
                PinnedProcess parent;
                c.adopted = pinProcess(rootFd_, a->first, parent) == killSuccess &&
                            parent.key.startTime == a->second && tied(p, parent);
            }
            found.push_back(c);
        });
        // A parent started no later than its child: in order of start, each
        // parent listed comes before the children it is asked for.
        std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
            return a.key.startTime != b.key.startTime ? a.key.startTime < b.key.startTime
                                                      : a.key.pid < b.key.pid;
        });
        std::unordered_map<std::uint32_t, std::uint64_t> listed;
        for (const Candidate& c : found) {
            if (result_.outside.size() >= kMaxOutside) {
                break;
            }
            const auto parent = listed.find(c.ppid);
            const bool list = c.adopted || (parent != listed.end() &&
                                            stillRuns(ProcessKey{parent->first, parent->second}));
            if (!list) {
                continue;
            }
            TreeMember m{.key = c.key, .parentPid = c.ppid, .name = nameOf(c.key), .self = false};
            if (m.name.empty()) {
                continue; // ended or gone to another process meanwhile
            }
            listed.emplace(c.key.pid, c.key.startTime);
            result_.outside.push_back(std::move(m));
        }
    }

private:
    // Notes the session, process group and control groups of a member: what
    // a child it starts inherits (credentials(7), cgroups(7)), unless it
    // changes them.
    void noteTies(const PinnedProcess& pin) {
        if (pin.session != 0) {
            sessions_.insert(pin.session);
        }
        if (pin.group != 0) {
            groups_.insert(pin.group);
        }
        if (std::string cg = cgroupsOf(pin); belowRoot(cg)) {
            cgroups_.insert(std::move(cg));
        }
    }

    // Whether process p shares a member's session, process group or control
    // groups that its parent does not share: a child gets them from the
    // process that starts it, so p did not get them from the parent it has
    // now (unless that parent left them since). A session or group keeps its
    // id while any process is in it, and the members are stopped, so an id
    // that is a member's names that member's session or group.
    bool tied(const PinnedProcess& p, const PinnedProcess& parent) const {
        if ((p.session != 0 && p.session != parent.session && sessions_.contains(p.session)) ||
            (p.group != 0 && p.group != parent.group && groups_.contains(p.group))) {
            return true;
        }
        if (cgroups_.empty()) {
            return false;
        }
        const std::string mine = cgroupsOf(p);
        return !mine.empty() && cgroups_.contains(mine) && cgroupsOf(parent) != mine;
    }

    // The text of a process's cgroup file; "" when it cannot be read whole.
    static std::string cgroupsOf(const PinnedProcess& p) {
        char text[4096];
        const ssize_t n = readSmallAt(p.fd.get(), "cgroup", text, sizeof text);
        return n > 0 && static_cast<std::size_t>(n) < sizeof text
                   ? std::string(text, static_cast<std::size_t>(n))
                   : std::string();
    }

    // The name the process list would show for `key`; "" when its id no
    // longer names it.
    std::string nameOf(const ProcessKey& key) const {
        PinnedProcess p;
        StatRecord rec;
        if (pinProcess(rootFd_, key.pid, p) != killSuccess || p.key != key ||
            readStatAt(p.fd.get(), "stat", rec) != StatRead::ok) {
            return {};
        }
        char buf[kNameBufferSize];
        return displayNameAt(p.fd.get(), rec.fields, buf, sizeof buf).text();
    }

    // Takes a pinned member into the sequence; a full batch is stopped.
    void add(Held h) {
        noteTies(h.pin);
        held_.push_back(std::move(h));
        ++open_;
        if (open_ >= budget_) {
            flush();
        }
    }

    // pinProcess, making room first when the descriptors ran out (other
    // threads of the program opened some meanwhile) and a batch can give
    // some back.
    KillResult pinFitting(std::uint32_t pid, PinnedProcess& pin) {
        KillResult r = pinProcess(rootFd_, pid, pin);
        if (r == killFailed && (errno == EMFILE || errno == ENFILE) &&
            held_.size() > std::max(batchStart_, keep_)) {
            flush();
            r = pinProcess(rootFd_, pid, pin);
        }
        return r;
    }

    // Opens a member whose pin was closed again, by id, and checks that it is
    // the process it was: answers killSuccess when h.pin holds it again,
    // killIdReused when its id names a later process, killAlreadyEnded when
    // it is gone or a zombie.
    KillResult repin(Held& h) {
        if (h.pin.fd.get() >= 0) {
            return killSuccess;
        }
        PinnedProcess again;
        if (const KillResult r = pinProcess(rootFd_, h.pin.key.pid, again); r != killSuccess) {
            return r;
        }
        if (again.key != h.pin.key) {
            return killIdReused;
        }
        if (again.exited) {
            return killAlreadyEnded;
        }
        h.pin.fd = std::move(again.fd);
        ++open_;
        return killSuccess;
    }

    void release(Held& h) {
        if (h.pin.fd.get() >= 0) {
            h.pin.fd.reset();
            --open_;
        }
    }
    void releaseUnkept(std::size_t i) {
        if (i >= keep_) {
            release(held_[i]);
        }
    }

    // Stops, in order, every member pinned since `from` that is not this
    // program (the order of the snapshot is top-down), and waits until those
    // stops have taken effect: only then has every child they will ever start
    // been started, and a look for late children can find them all.
    void stopFrom(std::size_t from) {
        for (std::size_t i = from; i < held_.size(); ++i) {
            Held& h = held_[i];
            if (h.state != State::held) {
                continue;
            }
            const int e = signalPinned(signals_, h.pin, SIGSTOP);
            if (e == 0) {
                h.state = State::stopped;
            } else {
                count(h, resultOfErrno(e));
            }
        }
        for (std::size_t i = from; i < held_.size(); ++i) {
            if (held_[i].state == State::stopped) {
                // One that does not stop in time is still ended with the
                // others; only a child it starts after this look can escape.
                signals_.awaitStop(held_[i].pin.fd.get(), stopDeadline_);
            }
        }
    }

    void considerLateChild(std::uint32_t pid) {
        const auto known = handled_.find(pid);
        Held h;
        if (pinFitting(pid, h.pin) != killSuccess) {
            return; // ended, or unreadable: nothing says it is a child
        }
        if (known != handled_.end() && known->second == h.pin.key.startTime) {
            return; // a member, or a child met in an earlier round
        }
        const auto parent = parents_.find(h.pin.ppid);
        if (parent == parents_.end() || h.pin.exited || h.pin.kernelThread ||
            !stillRuns(ProcessKey{parent->first, parent->second})) {
            return;
        }
        handled_[pid] = h.pin.key.startTime;
        h.member = TreeMember{.key = h.pin.key, .parentPid = h.pin.ppid, .name = {}};
        if (dropsSignal(h.pin)) {
            result_.cannotEnd.push_back(h.member);
            return;
        }
        h.late = true;
        // Never stop this program: nothing would continue it.
        h.state = pid == self_ ? State::self : State::held;
        add(std::move(h));
    }

    // Whether `key` still names a running process. The child's parent id was
    // read before this look, so a parent that still has its start time now
    // had it then too: the child is its own, not a stranger's that took the
    // id of a member someone else ended.
    bool stillRuns(const ProcessKey& key) const {
        PinnedProcess p;
        return pinProcess(rootFd_, key.pid, p) == killSuccess && p.key == key;
    }

    // The kernel drops the signal to the first process of a pid namespace
    // unless it handles it, and SIGKILL (which no process handles) unless it
    // comes from an ancestor namespace (pid_namespaces(7)); SIGSTOP likewise,
    // so such a member is not even stopped, and not waited for. Process 1 of
    // a /proc that shows this program is the first of a namespace this
    // program is inside.
    bool dropsSignal(const PinnedProcess& pin) const {
        if (sig_ == SIGKILL) {
            return pin.key.pid == 1 && self_ != 0;
        }
        char status[8192];
        const ssize_t n = readSmallAt(pin.fd.get(), "status", status, sizeof status);
        return n > 0 && sigtermFate(std::string_view(status, static_cast<std::size_t>(n)),
                                    pin.key.pid) == TermFate::droppedAsInit;
    }

    void continueAll() {
        for (std::size_t i = 0; i < held_.size(); ++i) {
            Held& h = held_[i];
            if (h.state != State::stopped) {
                continue;
            }
            h.state = State::done;
            // Gone, or its id given to a stranger: nothing to continue.
            if (repin(h) == killSuccess) {
                signalPinned(signals_, h.pin, SIGCONT);
                releaseUnkept(i);
            }
        }
    }

    void ended(const Held& h) {
        result_.ended.push_back(h.member);
        if (h.late) {
            ++result_.lateChildren;
        }
    }

    // Counts a member that was not signalled, and sets it done (unless it is
    // stopped, which continueAll settles).
    void count(Held& h, KillResult r) {
        switch (r) {
        case killSuccess:
            break;
        case killNotPermitted:
            result_.notPermitted.push_back(h.member);
            break;
        case killAlreadyEnded:
        case killIdReused:
            ++result_.alreadyEnded;
            break;
        default:
            ++result_.failed;
            break;
        }
        if (h.state != State::stopped) {
            h.state = State::done;
        }
    }

    int rootFd_;
    SignalCalls& signals_;
    std::uint32_t self_;
    int sig_; // the signal that ends the members
    TreeEndResult& result_;
    std::vector<Held> held_;
    std::size_t budget_;         // pins open at once, at most
    std::size_t keep_;           // the first members, whose pins stay open to the end
    std::size_t open_ = 0;       // pins of held_ open now
    std::size_t batchStart_ = 0; // the first member of held_ not stopped yet
    std::unordered_map<std::uint32_t, std::uint64_t> handled_; // pid -> start time
    std::unordered_map<std::uint32_t, std::uint64_t> parents_; // pid -> start time
    // What the members' children inherit: sessions, process groups, and the
    // texts of the cgroup files that place them below a hierarchy's root.
    std::unordered_set<std::uint32_t> sessions_, groups_;
    std::unordered_set<std::string> cgroups_;
    std::chrono::steady_clock::time_point stopDeadline_;
};

} // namespace

std::uint32_t selfPidIn(const std::string& procRoot) {
    char target[32];
    const ssize_t n = ::readlink((procRoot + "/self").c_str(), target, sizeof target - 1);
    if (n <= 0) {
        return 0;
    }
    target[n] = '\0';
    std::uint32_t pid = 0;
    return parseId(target, pid) ? pid : 0;
}

TreeEndResult endTree(const std::string& procRoot, std::span<const TreeMember> members,
                      EndSignal signal, SignalCalls& signals, std::uint32_t selfPid,
                      const OutsideLook& look) {
    TreeEndResult result;
    if (members.empty()) {
        return result;
    }
    const DescriptorLimit limit(members.size());
    const Fd rootFd(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0) {
        result.failed = members.size();
        return result;
    }
    const int sig = signal == EndSignal::atOnce ? SIGKILL : SIGTERM;
    Sequence seq(rootFd.get(), signals, selfPid, sig, result);
    for (const TreeMember& m : members) {
        seq.pinMember(m);
    }
    seq.flush();
    seq.collectLateChildren();
    seq.lookOutside(look);
    seq.signalAll(sig);
    return result;
}

} // namespace korv::os::linux_proc
