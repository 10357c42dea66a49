#include "ProcessInfo.hpp"

#include "Words.hpp"

#include "Messages.hpp"

#include "os/StatusBuffer.hpp"

#include "ProcessFigures.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace sb = korv::os::sb;

namespace {

// The first snapshot buffer; it doubles whenever a snapshot does not fit.
constexpr std::size_t kInitialBufferSize = 65536;
// Links are 32-bit offsets, so no buffer may pass 4 GiB; stop well before.
constexpr std::size_t kMaxBufferSize = std::size_t{1} << 31;

std::uint32_t hashId(std::uint32_t id) {
    return id * 2654435761u; // Knuth's multiplicative hash
}

} // namespace

PI_Object PI_Info;

PI_Object::PI_Object()
    : buffer_(new std::byte[kInitialBufferSize]), bufferSize_(kInitialBufferSize) {}

PI_Object::PI_Object(korv::os::ProcessSource& source) : PI_Object() {
    source_ = &source;
}

PI_Object::~PI_Object() = default;

void PI_Object::SetSource(korv::os::ProcessSource& source) {
    source_ = &source;
    previous_.clear();
    previousTakenAt_.reset();
    takenAt_.reset();
    interval_.reset();
    refreshedAt_.reset();
}

korv::os::ProcessSource& PI_Object::Source() {
    if (source_ == nullptr) {
        source_ = &korv::os::defaultProcessSource();
    }
    return *source_;
}

bool PI_Object::growBuffer() {
    if (bufferSize_ >= kMaxBufferSize) {
        return false;
    }
    const std::size_t size = bufferSize_ * 2;
    buffer_.reset(new std::byte[size]);
    bufferSize_ = size;
    return true;
}

// Keeps the CPU times of the snapshot about to be replaced, so that the next
// one can tell what each process used in between. Only the samples, not the
// buffer: a process is matched by id and start time, never by its place.
void PI_Object::keepCpuSamples() {
    previous_.clear();
    previousTakenAt_ = takenAt_;
    takenAt_.reset();
    interval_.reset();
    if (!previousTakenAt_) {
        return;
    }
    const std::span<const std::byte> b = buffer();
    for (const Record& r : records_) {
        if ((sb::load16(b, r.offset + sb::kProcFlags) & sb::kFlagCpuUnknown) == 0) {
            previous_.push_back({sb::load64(b, r.offset + sb::kProcStartTime), r.pid,
                                 sb::load64(b, r.offset + sb::kProcCpuTime)});
        }
    }
    // Sources lay records out in this order already; the check is cheap.
    if (!std::is_sorted(previous_.begin(), previous_.end())) {
        std::sort(previous_.begin(), previous_.end());
    }
}

// Looked up when asked, not at each refresh: a refresh pays only for
// keeping the samples.
std::optional<double> PI_Object::shareOf(std::uint32_t record) const {
    const std::span<const std::byte> b = buffer();
    if (!interval_ || (sb::load16(b, record + sb::kProcFlags) & sb::kFlagCpuUnknown) != 0) {
        return std::nullopt;
    }
    const CpuSample now{sb::load64(b, record + sb::kProcStartTime),
                        sb::load32(b, record + sb::kProcId), 0};
    const auto it = std::lower_bound(previous_.begin(), previous_.end(), now);
    if (it == previous_.end() || it->pid != now.pid || it->startTime != now.startTime) {
        return std::nullopt;
    }
    return CpuShareBetween(it->cpuTime, sb::load64(b, record + sb::kProcCpuTime), *interval_,
                           korv::os::clockTicksPerSecond());
}

void PI_Object::Refresh() {
    keepCpuSamples();
    refreshedAt_.reset();
    count_ = 0;
    names_.clear();
    built_.clear();
    lastError_.clear();
    notice_.clear();
    // The whole buffer is offered; when a snapshot does not fit the source
    // says so and the buffer doubles until it does.
    for (;;) {
        const korv::os::FillResult r = Source().fillStatusBuffer(buffer());
        if (r == korv::os::FillResult::ok) {
            break;
        }
        if (r == korv::os::FillResult::failed) {
            lastError_ = korv::messages::fillFailure(Source().lastError());
            if (lastError_.empty()) {
                lastError_ = korv::words::tr("The process list could not be read.");
            }
            records_.clear();
            return;
        }
        if (!growBuffer()) {
            lastError_ = korv::words::tr("The process list is too large to be shown.");
            records_.clear();
            return;
        }
    }
    if (const std::uint64_t at = sb::load64(buffer(), sb::kPtrTakenAt); at != 0) {
        takenAt_ = at;
    } else {
        takenAt_ =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count());
    }
    if (previousTakenAt_ && *takenAt_ > *previousTakenAt_) {
        interval_ = static_cast<double>(*takenAt_ - *previousTakenAt_) / 1e9;
    }
    notice_ = korv::messages::snapshotNotice(Source().notice());
    indexSnapshot();
    ProcTree(0, 0);
    refreshedAt_ = std::chrono::steady_clock::now();
}

// Reads the process chain once: records in chain order, and the children of
// every parent id linked in chain order, so the tree walk never scans the
// whole chain to find a process's children.
void PI_Object::indexSnapshot() {
    records_.clear();
    const std::span<const std::byte> b = buffer();
    sb::forEachProcessRecord(b, [&](std::uint64_t pos) {
        records_.push_back(
            {static_cast<std::uint32_t>(pos), sb::load32(b, pos + sb::kProcId), kNone});
    });

    std::size_t slots = 16;
    while (slots < records_.size() * 2) {
        slots *= 2;
    }
    slots_.assign(slots, Slot{0, kNone, kNone});
    const std::size_t mask = slots - 1;
    for (std::uint32_t i = 0; i < records_.size(); ++i) {
        const std::uint32_t parent = sb::load32(b, records_[i].offset + sb::kProcParentId);
        std::size_t s = hashId(parent) & mask;
        while (slots_[s].first != kNone && slots_[s].parent != parent) {
            s = (s + 1) & mask;
        }
        Slot& slot = slots_[s];
        if (slot.first == kNone) {
            slot = {parent, i, i};
        } else {
            records_[slot.last].nextSibling = i;
            slot.last = i;
        }
    }
}

std::uint32_t PI_Object::firstChild(std::uint32_t parent) const {
    if (slots_.empty()) {
        return kNone;
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = hashId(parent) & mask;
    while (slots_[s].first != kNone) {
        if (slots_[s].parent == parent) {
            return slots_[s].first;
        }
        s = (s + 1) & mask;
    }
    return kNone;
}

void PI_Object::listRecord(const Record& r, std::uint32_t width) {
    const std::span<const std::byte> b = buffer();
    std::uint16_t priority = 0; // a failed query records 0, never a stale value
    std::uint16_t flags = sb::load16(b, r.offset + sb::kProcFlags);
    if (!Source().priority(r.pid, priority)) {
        priority = 0;
        flags |= sb::kFlagPriorityUnknown;
    }
    if (static_cast<std::size_t>(count_) == entries_.size()) {
        entries_.resize(entries_.empty() ? 1024 : entries_.size() * 2);
    }
    Entry& e = entries_[count_];
    e.pid = r.pid;
    e.startTime = sb::load64(b, r.offset + sb::kProcStartTime);
    e.parentPid = sb::load32(b, r.offset + sb::kProcParentId);
    e.threadCount = sb::load32(b, r.offset + sb::kProcThreadCount);
    e.threadLink = sb::load32(b, r.offset + sb::kProcThreads);
    e.priority = priority;
    e.indent = width;
    e.module = sb::load32(b, r.offset + sb::kProcModule);
    const std::string_view path = Source().fullModuleName(e.module);
    e.nameOffset = names_.size();
    e.nameLength = path.size();
    e.display = nullptr;
    e.moduleRecord = kNone;
    names_.append(path);
    names_.push_back('\0');
    e.flags = flags;
    e.note = sb::load32(b, r.offset + sb::kProcNote);
    e.record = r.offset;
    ++count_;
}

// The tree walk, with an explicit stack instead of recursion so that a chain
// of tens of thousands of nested processes cannot overflow the machine stack.
// Each frame is one call of the recursive walk:
//   pass 1, for every parent: each child in chain order whose type word is
//     not "listed" is listed, marked listed, and its own children follow it.
//   pass 2, only at parent 0: every record in chain order still not listed is
//     listed at the top level with its descendants below it, and is then
//     marked "not listed" again, as is every record the pass goes by. A
//     record whose parent comes later in the chain is therefore listed twice:
//     once at the top, once more under its parent.
// A record with id 0 is listed but never descended into: parent id 0 means
// "no parent", so its "children" would be the top level again and the walk
// would never end. Linux has no process 0; a damaged snapshot might.
void PI_Object::ProcTree(std::uint32_t parent, std::uint32_t width) {
    const std::span<std::byte> b = buffer();
    const auto typeOf = [&](const Record& r) { return sb::load32(b, r.offset + sb::kProcType); };
    const auto setType = [&](const Record& r, std::uint32_t t) {
        sb::store32(b, r.offset + sb::kProcType, t);
    };
    stack_.clear();
    stack_.push_back({parent, width, firstChild(parent), kNone, false});
    while (!stack_.empty()) {
        Frame& f = stack_.back();
        if (!f.secondPass) {
            bool descended = false;
            while (f.cursor != kNone) {
                const Record& r = records_[f.cursor];
                f.cursor = r.nextSibling;
                if (typeOf(r) != sb::kTypeListed) {
                    listRecord(r, f.width);
                    setType(r, sb::kTypeListed);
                    if (r.pid == 0) {
                        continue; // see below: id 0 is nobody's parent
                    }
                    const Frame child{r.pid, f.width + 2, firstChild(r.pid), kNone, false};
                    stack_.push_back(child); // f is no longer valid
                    descended = true;
                    break;
                }
            }
            if (descended) {
                continue;
            }
            if (f.parent != 0) {
                stack_.pop_back();
                continue;
            }
            f.secondPass = true;
            f.cursor = 0;
        }
        if (f.root != kNone) {
            setType(records_[f.root], sb::kTypeUnlisted);
            f.root = kNone;
        }
        bool descended = false;
        while (f.cursor < records_.size()) {
            const std::uint32_t i = f.cursor++;
            const Record& r = records_[i];
            if (typeOf(r) != sb::kTypeListed) {
                listRecord(r, f.width);
                if (r.pid == 0) {
                    setType(r, sb::kTypeUnlisted);
                    continue;
                }
                f.root = i;
                const Frame child{r.pid, f.width + 2, firstChild(r.pid), kNone, false};
                stack_.push_back(child);
                descended = true;
                break;
            }
            setType(r, sb::kTypeUnlisted);
        }
        if (!descended) {
            stack_.pop_back();
        }
    }
}

const char* PI_Object::ProcName(int index) const {
    const Entry& e = entries_[index];
    if (e.display == nullptr) {
        if (e.indent == 0) {
            e.display = names_.data() + e.nameOffset;
        } else {
            std::string& name = built_.emplace_back(e.indent, ' ');
            name.append(ProcPath(index));
            e.display = name.c_str();
        }
    }
    return e.display;
}

sb::ThreadFields PI_Object::ThreadRecord(int index, int thread) const {
    const Entry& e = entries_[index];
    if (e.threadCount == 0) {
        return {};
    }
    const std::span<const std::byte> b = buffer();
    std::uint64_t at = e.threadLink;
    if (thread > 0 && static_cast<std::uint32_t>(thread) < e.threadCount) {
        at += std::uint64_t{sb::kThreadRecordSize} * static_cast<std::uint32_t>(thread);
    }
    return {sb::load32(b, at + sb::kThrThreadId), sb::load32(b, at + sb::kThrSysId),
            sb::load16(b, at + sb::kThrPriority)};
}

const char* PI_Object::ThreadInfo(int index, int thread) {
    if (entries_[index].threadCount == 0) {
        threadText_[0] = '\0';
        return threadText_;
    }
    const sb::ThreadFields t = ThreadRecord(index, thread);
    // Looked up once: the catalogs are chosen at start and stay, and a
    // process may have thousands of threads.
    // TRANSLATORS: a thread's line of the details: %1 its id in the process, %2 its id in the
    // system, %3 its priority.
    static const char* const kLine = korv::words::tr("ThreadId : %1, ThreadSysId : %2, Prty %3");
    const std::string line =
        "  " + korv::words::fill(kLine, {std::to_string(t.threadId), std::to_string(t.sysId),
                                         std::to_string(static_cast<unsigned>(t.priority))});
    std::snprintf(threadText_, sizeof threadText_, "%s", line.c_str());
    return threadText_;
}

// The module record of the entry's own program file: the one whose handle is
// the entry's module handle; 0 when there is none. Not looked up by the path:
// two different files can be shown at the same path (a private mount
// namespace, a container), and each keeps its own libraries.
std::uint32_t PI_Object::findModuleRecord(int index) const {
    const Entry& e = entries_[index];
    if (e.moduleRecord == kNone) {
        e.moduleRecord = moduleRecordOf(e.module);
    }
    return e.moduleRecord;
}

// The module record whose own handle is `wanted`, walking the chain; 0 when
// there is none.
std::uint32_t PI_Object::moduleRecordOf(std::uint32_t wanted) const {
    if (wanted == sb::kNoModule) {
        return 0;
    }
    const std::span<const std::byte> b = buffer();
    std::uint32_t at = sb::load32(b, sb::kPtrFirstModule);
    // A damaged chain could loop; no chain has more records than fit.
    for (std::size_t steps = b.size() / sb::kModuleRecordHeader + 1; at != 0 && steps > 0;
         --steps) {
        if (at > b.size() || b.size() - at < sb::kModuleRecordHeader) {
            return 0;
        }
        if (sb::load32(b, at + sb::kModHandle) == wanted) {
            return at;
        }
        at = sb::load32(b, at + sb::kModNext);
    }
    return 0;
}

int PI_Object::ModuleNumber(int index) const {
    const std::uint32_t rec = findModuleRecord(index);
    if (rec == 0) {
        return 0;
    }
    const std::uint32_t n = sb::load32(buffer(), rec + sb::kModHandleCount);
    return static_cast<int>(std::min<std::uint32_t>(n, 0x7FFFFFFF));
}

const char* PI_Object::ModuleName(int index, int module) {
    const std::uint32_t rec = findModuleRecord(index);
    if (rec == 0) {
        return nullptr;
    }
    const std::uint64_t at =
        std::uint64_t{rec} + sb::kModHandles + 4 * static_cast<std::uint64_t>(module);
    const std::uint32_t handle = module < 0 ? sb::kNoModule : sb::load32(buffer(), at);
    moduleText_ = Source().fullModuleName(handle);
    return moduleText_.c_str();
}

const char* PI_Object::ModuleNote(int index) {
    const std::uint32_t note = entries_[index].note;
    if (note == sb::kNoModule) {
        return nullptr;
    }
    noteText_ = korv::messages::modulesNote(Source().moduleNote(note));
    return noteText_.empty() ? nullptr : noteText_.c_str();
}

int PI_Object::IndexOf(std::uint32_t pid) const {
    for (int k = 0; k < count_; ++k) {
        if (entries_[k].pid == pid) {
            return k;
        }
    }
    return -1;
}

std::optional<std::uint64_t> PI_Object::CpuTime(int index) const {
    const Entry& e = entries_[index];
    if ((e.flags & sb::kFlagCpuUnknown) != 0) {
        return std::nullopt;
    }
    return sb::load64(buffer(), e.record + sb::kProcCpuTime);
}

std::optional<std::uint64_t> PI_Object::ResidentBytes(int index) const {
    const Entry& e = entries_[index];
    if ((e.flags & sb::kFlagResidentUnknown) != 0) {
        return std::nullopt;
    }
    return sb::load64(buffer(), e.record + sb::kProcResident);
}

std::optional<std::uint64_t> PI_Object::PrivateBytes(int index) const {
    const Entry& e = entries_[index];
    if ((e.flags & sb::kFlagPrivateUnknown) != 0) {
        return std::nullopt;
    }
    return sb::load64(buffer(), e.record + sb::kProcPrivate);
}

std::optional<double> PI_Object::CpuShare(int index) const {
    return shareOf(entries_[index].record);
}

std::optional<double> PI_Object::ShareInterval() const {
    return interval_;
}

bool PI_Object::IsSelf(int index) const {
    return (entries_[index].flags & sb::kFlagSelf) != 0;
}

int MyKillProcess(unsigned long pid, korv::os::EndSignal signal) {
    // A value above 2^32 would wrap to some small id when narrowed.
    if (pid > UINT32_MAX) {
        return korv::os::killInvalidId;
    }
    const auto id = static_cast<std::uint32_t>(pid);
    const int i = PI_Info.IndexOf(id);
    return PI_Info.Source().kill(i >= 0 ? PI_Info.ProcKey(i) : korv::os::ProcessKey::unseen(id),
                                 signal);
}
