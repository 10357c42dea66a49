/*
 * Packs a status buffer, the names and notes it refers to, the facts of its processes and a notice
 * into one byte stream, and unpacks such a stream after checking it. encodeSnapshot asks a
 * ProcessSource for what the buffer holds only as numbers; decodeSnapshot needs no source and
 * stops at the first thing that does not fit. The binary forms go through Out and In, so an
 * encoder's writes and its decoder's reads must keep the same order. checkStatusBuffer has to pass
 * before code walks the module chain without bounds tests. The outcome of ending a tree travels
 * separately, as lines of text.
 */
#include "os/remote/SnapshotWire.hpp"

#include "res/Text.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace korv::os::wire {

namespace {

// Appends little-endian numbers and byte strings to a stream.
class Out {
public:
    explicit Out(std::string& s) : s_(s) {}
    // The width on the stream is the width of T, so callers cast enums and sizes to a fixed-width
    // type first; the decoder must read back the same type or every later field shifts.
    template <class T> void num(T v) {
        char b[sizeof v];
        std::memcpy(b, &v, sizeof v); // the buffer is little-endian, so is the stream
        s_.append(b, sizeof v);
    }
    // A 32-bit length goes ahead of the bytes, so they may hold NULs or newlines: a five-byte
    // string takes nine bytes, an empty one four.
    void bytes(std::string_view v) {
        num(static_cast<std::uint32_t>(v.size()));
        s_.append(v);
    }

private:
    // A reference, not a copy: the string must outlive the Out, and its owner may append to it
    // directly between calls, as encodeSnapshot does.
    std::string& s_;
};

// Reads them back; every read past the end fails and stays failed.
class In {
public:
    explicit In(std::span<const std::byte> b) : b_(b) {}
    template <class T> bool num(T& v) {
        // pos_ never passes the end, so the subtraction cannot wrap; testing pos_ + sizeof v
        // against the size instead would invite an overflow in view, where the length comes from
        // the stream. A failed read leaves both v and pos_ as they were.
        if (!ok_ || b_.size() - pos_ < sizeof v) {
            ok_ = false;
            return false;
        }
        // Copied rather than read through a cast pointer, because a field may start at any offset:
        // strings of any length come before it.
        std::memcpy(&v, b_.data() + pos_, sizeof v);
        pos_ += sizeof v;
        return true;
    }
    // Hands out a window into the input without copying; it is valid only as long as the bytes
    // given to In.
    bool view(std::size_t n, std::span<const std::byte>& out) {
        if (!ok_ || b_.size() - pos_ < n) {
            ok_ = false;
            return false;
        }
        out = b_.subspan(pos_, n);
        pos_ += n;
        return true;
    }
    bool bytes(std::string& out) {
        std::uint32_t n = 0;
        std::span<const std::byte> v;
        // The length is tested against what is left before anything is allocated, so a false
        // length of four billion in a short stream costs no memory.
        if (!num(n) || !view(n, v)) {
            return false;
        }
        out.assign(reinterpret_cast<const char*>(v.data()), v.size());
        return true;
    }
    // Decoders end with this to refuse bytes after the last field as well as a read that failed.
    bool done() const { return ok_ && pos_ == b_.size(); }
    bool ok() const { return ok_; }
    std::size_t left() const { return b_.size() - pos_; }

private:
    std::span<const std::byte> b_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// The tags of encodeFacts. A list is its items one after the other, each
// with the list's tag; kModulesKnown tells an empty list from none.
enum Tag : std::uint8_t {
    // These numbers go onto the stream. Changing one, or giving a retired one a new meaning, makes
    // the two ends misread each other; a new field takes a new number, which an older decodeFacts
    // passes over.
    kState = 1,
    kUid = 2,
    kName = 3,
    kProgramPath = 4,
    kModule = 5,
    kModulesKnown = 6,
    kModulesUnknown = 7,
    kUser = 8,
    kStartedAt = 9,
    kCommandLine = 10,
    kCommandLineCut = 11,
    kServiceName = 12,
    kServiceUser = 13,
    kContainerEngine = 14,
    kContainerId = 15,
    kContainerNamed = 16,
    kNamespaceId = 17,
};

template <class T> std::string numText(T v) {
    std::string s(sizeof v, '\0');
    std::memcpy(s.data(), &v, sizeof v);
    return s;
}

// Counterpart of numText. The size must match exactly: a four-byte value offered for an eight-byte
// number is refused, not widened.
template <class T> bool numFrom(std::string_view v, T& out) {
    if (v.size() != sizeof out) {
        return false;
    }
    std::memcpy(&out, v.data(), sizeof out);
    return true;
}

// The handles a buffer names: each process's name, each module record's own
// handle and its handle list.
std::vector<std::uint32_t> handlesIn(std::span<const std::byte> b) {
    // Gives each handle once, in the order first met. The decoder refuses a section that has the
    // same key twice, so dropping this set would make its streams unreadable.
    std::unordered_set<std::uint32_t> seen;
    std::vector<std::uint32_t> out;
    const auto add = [&](std::uint32_t h) {
        if (h != sb::kNoModule && seen.insert(h).second) {
            out.push_back(h);
        }
    };
    sb::forEachProcessRecord(b,
                             [&](std::uint64_t pos) { add(sb::load32(b, pos + sb::kProcModule)); });
    std::uint64_t at = sb::load32(b, sb::kPtrFirstModule);
    // The module walk tests its own bounds because usedSize hands back a damaged buffer whole, and
    // encodeSnapshot comes here without asking whether it was sound.
    while (at != 0 && at + sb::kModuleRecordHeader <= b.size()) {
        add(sb::load32(b, at + sb::kModHandle));
        const std::uint32_t n = sb::load32(b, at + sb::kModHandleCount);
        for (std::uint64_t k = 0; k < n && at + sb::kModHandles + 4 * k + 4 <= b.size(); ++k) {
            add(sb::load32(b, at + sb::kModHandles + 4 * k));
        }
        const std::uint64_t next = sb::load32(b, at + sb::kModNext);
        // Links must lead forward. A record linking to itself or to an earlier one would otherwise
        // keep the loop running for good.
        if (next <= at) {
            break;
        }
        at = next;
    }
    return out;
}

// The length of the NUL-terminated name at `link`, or none when it runs off
// the end of the buffer (or the link is outside it).
std::optional<std::size_t> nameLength(std::span<const std::byte> b, std::uint32_t link) {
    if (link >= b.size()) {
        return std::nullopt;
    }
    // The search covers only the bytes from the link to the end of the buffer. The length found
    // leaves out the NUL, so a caller that wants the whole extent adds 1, as usedSize does.
    const void* nul = std::memchr(b.data() + link, 0, b.size() - link);
    if (nul == nullptr) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(static_cast<const std::byte*>(nul) - (b.data() + link));
}

// The notes a buffer's processes give, each once.
std::vector<std::uint32_t> notesIn(std::span<const std::byte> b) {
    std::unordered_set<std::uint32_t> seen;
    std::vector<std::uint32_t> out;
    sb::forEachProcessRecord(b, [&](std::uint64_t pos) {
        const std::uint32_t note = sb::load32(b, pos + sb::kProcNote);
        // Note 0 stands for a process without a note, and the decoder refuses 0 as a key.
        if (note != 0 && seen.insert(note).second) {
            out.push_back(note);
        }
    });
    return out;
}

} // namespace

// Fields are written in a fixed order without tags, unlike encodeFacts: adding or moving one
// changes the format for both ends. The result has no length of its own; callers wrap it with
// Out::bytes or in a tagged field.
std::string encodeModulesUnknown(const ModulesUnknown& why) {
    std::string s;
    Out out(s);
    out.num(static_cast<std::uint8_t>(why.why));
    out.num(static_cast<std::int32_t>(why.error));
    out.num(why.limit);
    out.num(static_cast<std::uint8_t>(why.refusal.kind));
    out.num(static_cast<std::uint8_t>(why.elf));
    out.bytes(why.refusal.fsType);
    out.bytes(why.said);
    return s;
}

// Answers none unless the bytes hold exactly one reason. The enum numbers are read as plain
// integers and tested before the casts, so no value outside the named range gets into the struct.
// The bounds rest on said, noDirectory and notOpenRegular being the last of their enums; an
// enumerator added after one of them is refused until its bound moves.
std::optional<ModulesUnknown> decodeModulesUnknown(std::span<const std::byte> bytes) {
    In in(bytes);
    std::uint8_t why = 0, kind = 0, elf = 0;
    std::int32_t error = 0;
    ModulesUnknown m;
    if (!in.num(why) || !in.num(error) || !in.num(m.limit) || !in.num(kind) || !in.num(elf) ||
        !in.bytes(m.refusal.fsType) || !in.bytes(m.said) || !in.done()) {
        return std::nullopt;
    }
    // Only the values this version has names for.
    if (why > static_cast<std::uint8_t>(ModulesUnknown::Why::said) ||
        kind > static_cast<std::uint8_t>(MountRefusal::Kind::noDirectory) ||
        elf > static_cast<std::uint8_t>(elf::ElfError::notOpenRegular)) {
        return std::nullopt;
    }
    m.why = static_cast<ModulesUnknown::Why>(why);
    m.error = error;
    m.refusal.kind = static_cast<MountRefusal::Kind>(kind);
    m.elf = static_cast<elf::ElfError>(elf);
    return m;
}

// With all three strings empty this is 14 bytes: two single-byte numbers and three lengths of
// four.
std::string encodeNotice(const SnapshotNotice& notice) {
    std::string s;
    Out out(s);
    out.num(static_cast<std::uint8_t>(notice.why));
    out.num(static_cast<std::uint8_t>(notice.invisible ? 1 : 0));
    out.bytes(notice.mountPoint);
    out.bytes(notice.hidepid);
    out.bytes(notice.said);
    return s;
}

// The flag must be exactly 0 or 1, and bytes left over refuse the notice, so it can only be
// decoded from a span cut to its own size.
std::optional<SnapshotNotice> decodeNotice(std::span<const std::byte> bytes) {
    SnapshotNotice n;
    std::uint8_t why = 0, invisible = 0;
    In in(bytes);
    if (!in.num(why) || !in.num(invisible) || !in.bytes(n.mountPoint) || !in.bytes(n.hidepid) ||
        !in.bytes(n.said) || !in.done() ||
        why > static_cast<std::uint8_t>(SnapshotNotice::Why::said) || invisible > 1) {
        return std::nullopt;
    }
    n.why = static_cast<SnapshotNotice::Why>(why);
    n.invisible = invisible == 1;
    return n;
}

// Proves what later walks take for granted: the process chain reaches its end word, the module
// chain reaches 0, and the records, handle lists and names lie inside the buffer. It reports the
// first damage met. Positions are kept in 64 bits while the buffer's fields have 32, so sums such
// as at + 4 * n cannot wrap and slip under the size.
SnapshotDamage checkStatusBuffer(std::span<const std::byte> b) {
    // The smallest buffer is the pointer record and the four-byte end word, that is, a chain
    // without processes.
    if (b.size() < sb::kPointerRecordSize + 4) {
        return SnapshotDamage::bufferShort;
    }
    if (b.size() > std::uint64_t{UINT32_MAX}) {
        return SnapshotDamage::bufferTooLarge;
    }
    std::uint64_t pos = sb::load32(b, sb::kPtrFirstProcess);
    if (pos < sb::kPointerRecordSize) {
        return SnapshotDamage::firstProcessOverlaps;
    }
    std::uint64_t chainEnd = 0;
    for (;;) {
        // Only four bytes are asked for at first, since the end word may be the last thing in the
        // buffer; a whole record is asked for once the type shows that one is there.
        if (pos + 4 > b.size()) {
            return SnapshotDamage::processChainRunsOff;
        }
        if (sb::load32(b, pos + sb::kProcType) == sb::kTypeEnd) {
            chainEnd = pos + 4;
            break;
        }
        if (pos + sb::kProcessRecordSize > b.size()) {
            return SnapshotDamage::processRecordRunsOff;
        }
        const std::uint64_t threads = sb::load32(b, pos + sb::kProcThreads);
        const std::uint64_t count = sb::load32(b, pos + sb::kProcThreadCount);
        // The threads follow their process record, as the writer lays them out.
        if (threads != pos + sb::kProcessRecordSize) {
            return SnapshotDamage::threadsMisplaced;
        }
        // The next record starts right after the last thread, so a false thread count shows up
        // here or as a misplaced record later. Each turn moves on by at least one process record,
        // which is why the loop ends.
        const std::uint64_t next = threads + count * sb::kThreadRecordSize;
        if (next > b.size()) {
            return SnapshotDamage::threadsRunOff;
        }
        pos = next;
    }
    std::uint64_t at = sb::load32(b, sb::kPtrFirstModule);
    std::uint64_t last = 0;
    while (at != 0) {
        // Module records follow the process chain and each other.
        if (at < chainEnd || at <= last) {
            return SnapshotDamage::moduleChainBack;
        }
        if (at + sb::kModuleRecordHeader > b.size()) {
            return SnapshotDamage::moduleRecordRunsOff;
        }
        const std::uint64_t n = sb::load32(b, at + sb::kModHandleCount);
        if (at + sb::kModHandles + 4 * n > b.size()) {
            return SnapshotDamage::handleListRunsOff;
        }
        const std::uint32_t name = sb::load32(b, at + sb::kModName);
        // A link of 0 means the record has no name; any other must reach a NUL before the buffer
        // ends.
        if (name != 0 && !nameLength(b, name)) {
            return SnapshotDamage::moduleNameRunsOff;
        }
        last = at;
        at = sb::load32(b, at + sb::kModNext);
    }
    return SnapshotDamage::none;
}

// Finds how much of a buffer is worth sending: the farthest end among the process chain, the
// handle lists and the names. A damaged buffer counts as used in full, since its links cannot be
// followed.
std::size_t usedSize(std::span<const std::byte> b) {
    if (checkStatusBuffer(b) != SnapshotDamage::none) {
        return b.size();
    }
    // The buffer is sound: the walk stops at the chain's end word.
    std::uint64_t end = sb::forEachProcessRecord(b, [](std::uint64_t) {}) + 4;
    for (std::uint64_t at = sb::load32(b, sb::kPtrFirstModule); at != 0;
         at = sb::load32(b, at + sb::kModNext)) {
        end = std::max<std::uint64_t>(end, at + sb::kModHandles +
                                               4ull * sb::load32(b, at + sb::kModHandleCount));
        const std::uint32_t name = sb::load32(b, at + sb::kModName);
        if (name != 0) {
            end = std::max<std::uint64_t>(end, name + nameLength(b, name).value_or(0) + 1);
        }
    }
    // Rounded up to a multiple of four, but not past the buffer: an end of 101 gives 104, or 102
    // when the buffer itself has only 102 bytes.
    return static_cast<std::size_t>(
        std::min<std::uint64_t>((end + 3) & ~std::uint64_t{3}, b.size()));
}

// Writes each field as a tag byte, a 32-bit length and the value, so a state of one character
// takes six bytes. Optional fields that are absent are left out. Order matters where decodeFacts
// needs a parent first: kModulesKnown before the modules, the service name before its user, the
// container engine before its id and named mark.
std::string encodeFacts(const ProcessFacts& f) {
    std::string s;
    Out out(s);
    const auto field = [&](Tag tag, std::string_view value) {
        out.num(static_cast<std::uint8_t>(tag));
        out.bytes(value);
    };
    field(kState, std::string_view(&f.state, 1));
    if (f.uid) {
        field(kUid, numText(*f.uid));
    }
    field(kName, f.name);
    if (f.programPath) {
        field(kProgramPath, *f.programPath);
    }
    if (f.modules) {
        // Sent even for an empty list, with no value. Without it the other end would take "no
        // modules" for "modules not known".
        field(kModulesKnown, {});
        for (const std::string& m : *f.modules) {
            field(kModule, m);
        }
    }
    if (f.modulesUnknown) {
        field(kModulesUnknown, encodeModulesUnknown(f.modulesUnknown));
    }
    if (!f.user.empty()) {
        field(kUser, f.user);
    }
    if (f.startedAt) {
        field(kStartedAt, numText(*f.startedAt));
    }
    if (!f.commandLine.empty()) {
        field(kCommandLine, f.commandLine);
    }
    if (f.commandLineCut) {
        field(kCommandLineCut, {});
    }
    if (f.origin.service) {
        field(kServiceName, f.origin.service->name);
        if (f.origin.service->user) {
            field(kServiceUser, numText(*f.origin.service->user));
        }
    }
    if (f.origin.container) {
        field(kContainerEngine, f.origin.container->engine);
        field(kContainerId, f.origin.container->id);
        if (f.origin.container->named) {
            field(kContainerNamed, {});
        }
    }
    if (f.origin.namespaceId) {
        field(kNamespaceId, numText(*f.origin.namespaceId));
    }
    return s;
}

// Builds the facts field by field and gives up on the first bad one, so a caller gets whole facts
// or none. Empty input is accepted and yields the defaults. A repeated tag replaces what the
// earlier one set, except kModule, which adds to the list.
std::optional<ProcessFacts> decodeFacts(std::span<const std::byte> bytes) {
    ProcessFacts f;
    In in(bytes);
    std::string value;
    while (in.left() > 0) {
        std::uint8_t tag = 0;
        if (!in.num(tag) || !in.bytes(value)) {
            return std::nullopt;
        }
        bool good = true;
        switch (tag) {
        case kState:
            good = value.size() == 1;
            f.state = good ? value[0] : '?';
            break;
        case kUid:
            // emplace makes the number that numFrom then fills. A wrong size leaves it set but
            // unfilled, which does no harm because the facts are dropped below.
            good = numFrom(value, f.uid.emplace());
            break;
        case kName:
            f.name = value;
            break;
        case kProgramPath:
            f.programPath = value;
            break;
        case kModulesKnown:
            f.modules.emplace();
            break;
        case kModule:
            // A module without the kModulesKnown tag ahead of it is refused; the list it belongs
            // to does not exist yet.
            good = f.modules.has_value();
            if (good) {
                f.modules->push_back(value);
            }
            break;
        case kModulesUnknown: {
            std::optional<ModulesUnknown> why =
                decodeModulesUnknown(std::as_bytes(std::span(value.data(), value.size())));
            good = why.has_value();
            if (good) {
                f.modulesUnknown = std::move(*why);
            }
            break;
        }
        case kUser:
            f.user = value;
            break;
        case kStartedAt:
            good = numFrom(value, f.startedAt.emplace());
            break;
        case kCommandLine:
            f.commandLine = value;
            break;
        case kCommandLineCut:
            f.commandLineCut = true;
            break;
        case kServiceName:
            f.origin.service.emplace().name = value;
            break;
        case kServiceUser:
            good = f.origin.service.has_value() && numFrom(value, f.origin.service->user.emplace());
            break;
        case kContainerEngine:
            f.origin.container.emplace().engine = value;
            break;
        case kContainerId:
            good = f.origin.container.has_value();
            if (good) {
                f.origin.container->id = value;
            }
            break;
        case kContainerNamed:
            good = f.origin.container.has_value();
            if (good) {
                f.origin.container->named = true;
            }
            break;
        case kNamespaceId:
            good = numFrom(value, f.origin.namespaceId.emplace());
            break;
        default:
            // The length has already taken the value off the stream, so an unknown tag is passed
            // over and the next field is read from the right place.
            break; // a field of a later version
        }
        if (!good) {
            return std::nullopt;
        }
    }
    return f;
}

// One byte for how the read went, then the facts up to the end of the answer. There is no length,
// so nothing may follow them.
std::string encodeFactsAnswer(FactsRead read, const ProcessFacts& facts) {
    std::string s(1, static_cast<char>(read));
    s += encodeFacts(facts);
    return s;
}

namespace {

// Turns a byte from the stream into a FactsRead only if it is one of the listed values. A new
// enumerator must be added here too, or both decodeFactsAnswer and decodeSnapshot refuse it.
std::optional<FactsRead> factsReadFrom(std::uint8_t v) {
    switch (static_cast<FactsRead>(v)) {
    case FactsRead::ok:
    case FactsRead::ended:
    case FactsRead::refused:
        return static_cast<FactsRead>(v);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::pair<FactsRead, ProcessFacts>> decodeFactsAnswer(std::span<const std::byte> b) {
    if (b.empty()) {
        return std::nullopt;
    }
    const std::optional<FactsRead> read = factsReadFrom(static_cast<std::uint8_t>(b[0]));
    // An answer of a single byte is complete: the rest is empty and decodes to default facts.
    std::optional<ProcessFacts> facts = decodeFacts(b.subspan(1));
    if (!read || !facts) {
        return std::nullopt;
    }
    return std::pair{*read, std::move(*facts)};
}

// Builds the sections as separate strings first, because the header ahead of them carries their
// sizes. It then appends header, buffer, names, notes, facts and notice in the order
// decodeSnapshot cuts them. The source must still be able to answer for the handles, notes and
// processes of this buffer.
std::string encodeSnapshot(ProcessSource& source, std::span<const std::byte> whole) {
    const std::span<const std::byte> buffer = whole.first(usedSize(whole));
    std::string names;
    Out n(names);
    const std::vector<std::uint32_t> handles = handlesIn(buffer);
    n.num(static_cast<std::uint32_t>(handles.size()));
    for (const std::uint32_t h : handles) {
        n.num(h);
        n.bytes(source.fullModuleName(h));
    }

    std::string notes;
    Out o(notes);
    const std::vector<std::uint32_t> noteNumbers = notesIn(buffer);
    o.num(static_cast<std::uint32_t>(noteNumbers.size()));
    for (const std::uint32_t note : noteNumbers) {
        o.num(note);
        o.bytes(encodeModulesUnknown(source.moduleNote(note)));
    }

    std::string facts;
    Out f(facts);
    std::uint32_t count = 0;
    std::vector<std::uint64_t> records;
    // The entries are gathered apart because their number is known only after the walk, yet it has
    // to stand in front of them.
    std::string entries;
    Out e(entries);
    sb::forEachProcessRecord(buffer, [&](std::uint64_t pos) {
        const std::uint32_t pid = sb::load32(buffer, pos + sb::kProcId);
        const std::uint64_t start = sb::load64(buffer, pos + sb::kProcStartTime);
        records.push_back(pos);
        ProcessFacts pf;
        // The facts are sent whatever the read answered, with the answer beside them, so a process
        // that ended or was refused still has its entry.
        const FactsRead read = source.facts({pid, start}, pf);
        e.num(pid);
        e.num(start);
        e.num(static_cast<std::uint8_t>(read));
        e.bytes(encodeFacts(pf));
        ++count;
    });
    f.num(count);
    facts += entries;

    const std::optional<std::int64_t> boot = source.bootTime();
    const std::string notice = encodeNotice(source.notice());
    std::string s(kMagic, sizeof kMagic);
    Out h(s);
    h.num(kFormatVersion);
    h.num(kByteOrderMark);
    h.num(static_cast<std::uint64_t>(buffer.size()));
    h.num(static_cast<std::uint64_t>(names.size()));
    h.num(static_cast<std::uint64_t>(notes.size()));
    h.num(static_cast<std::uint64_t>(facts.size()));
    h.num(boot.value_or(0));
    // The flag tells an unknown boot time from a real 0, as the field itself holds 0 in both
    // cases.
    h.num(boot ? kBootTimeKnown : 0u);
    h.num(static_cast<std::uint32_t>(notice.size()));
    // An offset rather than a pointer, because the append below may move the string's storage.
    const std::size_t at = s.size();
    s.append(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    // The table asks the source for each priority (and a source may not
    // know one its record holds): what it answers goes into the record.
    const std::span<std::byte> sent(reinterpret_cast<std::byte*>(s.data() + at), buffer.size());
    for (const std::uint64_t rec : records) {
        std::uint16_t prty = 0;
        std::uint16_t flags = sb::load16(sent, rec + sb::kProcFlags);
        if (source.priority(sb::load32(sent, rec + sb::kProcId), prty)) {
            // The mark is cleared as well as set, so that the record agrees with the source's
            // answer even when it arrived with the opposite mark.
            flags = static_cast<std::uint16_t>(flags & ~sb::kFlagPriorityUnknown);
        } else {
            flags |= sb::kFlagPriorityUnknown;
        }
        sb::storeAt(sent, rec + sb::kProcPriority, prty);
        sb::storeAt(sent, rec + sb::kProcFlags, flags);
    }
    s += names;
    s += notes;
    s += facts;
    s += notice;
    return s;
}

namespace {

// Whether the names the snapshot's processes show, written out once for each
// process that shows them as the list, the details and --json write them,
// stay within kMaxShownNameBytes: a stream far below kMaxSnapshotBytes could
// otherwise ask for terabytes.
bool namesFitWhenShown(const Snapshot& snap) {
    const std::span<const std::byte> b(snap.buffer);
    const auto nameBytes = [&snap](std::uint32_t handle) -> std::uint64_t {
        const auto it = snap.names.find(handle);
        // A handle the names section does not mention counts as nothing; it is not an error here.
        return it == snap.names.end() ? 0 : it->second.size();
    };
    // The libraries' names of each module handle's first record, the one the
    // table and the facts find. The chain was checked: it moves forward and
    // ends with 0.
    std::unordered_map<std::uint32_t, std::uint64_t> libraries;
    for (std::uint64_t at = sb::load32(b, sb::kPtrFirstModule); at != 0;
         at = sb::load32(b, at + sb::kModNext)) {
        const std::uint32_t handle = sb::load32(b, at + sb::kModHandle);
        if (libraries.contains(handle)) {
            continue;
        }
        std::uint64_t sum = 0;
        const std::uint32_t n = sb::load32(b, at + sb::kModHandleCount);
        // Stops as soon as the sum is over the bound, which keeps long handle lists cheap. Such a
        // sum refuses the snapshot only if some process shows this module.
        for (std::uint32_t k = 0; k < n && sum <= kMaxShownNameBytes; ++k) {
            sum += nameBytes(sb::load32(b, at + sb::kModHandles + 4ull * k));
        }
        libraries.emplace(handle, sum);
    }
    // Each step adds less than 2^32 + 2 x kMaxShownNameBytes, and the walk
    // stops at the first sum past the bound: it cannot wrap.
    std::uint64_t shown = 0;
    sb::forEachProcessRecord(b, [&](std::uint64_t pos) {
        if (shown > kMaxShownNameBytes) {
            return;
        }
        const std::uint32_t module = sb::load32(b, pos + sb::kProcModule);
        shown += nameBytes(module);
        if (const auto it = libraries.find(module); it != libraries.end()) {
            shown += it->second;
        }
        if (const auto it = snap.notes.find(sb::load32(b, pos + sb::kProcNote));
            it != snap.notes.end()) {
            shown += it->second.said.size() + it->second.refusal.fsType.size();
        }
    });
    return shown <= kMaxShownNameBytes;
}

} // namespace

// Checks from the outside in: magic, byte order, version, sizes, buffer, names and notes, facts,
// notice. Each step relies on the ones before it, so they cannot be reordered freely. A snapshot
// is put in the result only at the very end; on a failure the result holds the problem alone.
DecodeResult decodeSnapshot(std::span<const std::byte> bytes) {
    DecodeResult r;
    // Moves r out, so its result must be returned at once and r not used again. A pid of 0 means
    // the damage belongs to no particular process.
    const auto damaged = [&r](SnapshotDamage why, std::uint32_t pid = 0) {
        r.problem = DecodeProblem::damaged;
        r.damage = why;
        r.pid = pid;
        return std::move(r);
    };
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        r.problem = DecodeProblem::notASnapshot;
        return r;
    }
    In in(bytes.subspan(sizeof kMagic));
    std::uint32_t version = 0;
    std::uint32_t order = 0;
    if (!in.num(version) || !in.num(order)) {
        return damaged(SnapshotDamage::headerCut);
    }
    // Tested before the version, because in the other byte order the version is misread too: a 1
    // would arrive as 16777216 and be reported as a version that does not exist.
    if (order != kByteOrderMark) {
        r.problem = DecodeProblem::byteOrder;
        return r;
    }
    if (version != kFormatVersion) {
        r.problem = DecodeProblem::version;
        r.foundVersion = version;
        return r;
    }
    std::uint64_t bufferSize = 0, namesSize = 0, notesSize = 0, factsSize = 0;
    std::int64_t boot = 0;
    std::uint32_t flags = 0, noticeSize = 0;
    if (!in.num(bufferSize) || !in.num(namesSize) || !in.num(notesSize) || !in.num(factsSize) ||
        !in.num(boot) || !in.num(flags) || !in.num(noticeSize)) {
        return damaged(SnapshotDamage::headerCut);
    }
    // Each size at most the whole stream, so that their sum cannot wrap.
    if (bufferSize > kMaxSnapshotBytes || namesSize > kMaxSnapshotBytes ||
        notesSize > kMaxSnapshotBytes || factsSize > kMaxSnapshotBytes ||
        bufferSize + namesSize + notesSize + factsSize + noticeSize != in.left()) {
        return damaged(SnapshotDamage::sizesDisagree);
    }
    std::span<const std::byte> buffer, names, notes, facts, notice;
    // The answers can be ignored: the sizes were just shown to add up to what is left. The order
    // is the one encodeSnapshot appends in.
    in.view(bufferSize, buffer);
    in.view(namesSize, names);
    in.view(notesSize, notes);
    in.view(factsSize, facts);
    in.view(noticeSize, notice);
    // Must come before the walks below and in namesFitWhenShown, which follow the buffer's links
    // without testing them.
    if (const SnapshotDamage why = checkStatusBuffer(buffer); why != SnapshotDamage::none) {
        return damaged(why);
    }

    Snapshot snap;
    // The snapshot gets its own copy, so it does not depend on the stream's storage and the type
    // words can be overwritten.
    snap.buffer.assign(buffer.begin(), buffer.end());
    // The walk marks records in place; what the remote wrote there is no
    // concern of ours.
    const std::span<std::byte> own(snap.buffer);
    sb::forEachProcessRecord(
        own, [&](std::uint64_t pos) { sb::store32(own, pos + sb::kProcType, sb::kTypeUnlisted); });

    // Names and notes: a count, then each entry's key (a handle or a note,
    // never 0, each once) and its bytes.
    // The damage of each kind for that section: cut short, an entry it
    // refuses, bytes after the last entry.
    struct SectionDamage {
        SnapshotDamage cut, entry, trailing;
    };
    const auto keyed = [&](std::span<const std::byte> section, SectionDamage what,
                           const auto& take) -> SnapshotDamage {
        In entries(section);
        std::uint32_t n = 0;
        // An entry takes at least eight bytes, its key and its length, so a count beyond that is
        // false and is refused before the loop. A section of 20 bytes can hold two entries with
        // empty bodies, and 20 / 8 allows just two.
        if (!entries.num(n) || n > section.size() / 8) {
            return what.cut;
        }
        for (std::uint32_t k = 0; k < n; ++k) {
            std::uint32_t key = 0;
            std::uint32_t length = 0;
            std::span<const std::byte> body;
            if (!entries.num(key) || !entries.num(length) || !entries.view(length, body)) {
                return what.cut;
            }
            if (key == 0 || !take(key, body)) {
                return what.entry;
            }
        }
        return entries.done() ? SnapshotDamage::none : what.trailing;
    };
    SnapshotDamage why = keyed(
        names,
        {SnapshotDamage::namesCut, SnapshotDamage::namesEntryBad, SnapshotDamage::namesTrailing},
        [&](std::uint32_t h, std::span<const std::byte> v) {
            // emplace reports false for a handle already present, which keyed turns into a bad
            // entry; a second name does not silently lose to the first.
            return snap.names
                .emplace(h, std::string(reinterpret_cast<const char*>(v.data()), v.size()))
                .second;
        });
    if (why == SnapshotDamage::none) {
        why =
            keyed(notes,
                  {SnapshotDamage::notesCut, SnapshotDamage::notesEntryBad,
                   SnapshotDamage::notesTrailing},
                  [&](std::uint32_t n, std::span<const std::byte> v) {
                      std::optional<ModulesUnknown> reason = decodeModulesUnknown(v);
                      return reason.has_value() && snap.notes.emplace(n, std::move(*reason)).second;
                  });
    }
    if (why != SnapshotDamage::none) {
        return damaged(why);
    }
    // Has to wait until both names and notes are in, as it adds up the sizes of both.
    if (!namesFitWhenShown(snap)) {
        r.problem = DecodeProblem::tooLarge;
        return r;
    }

    std::uint32_t count = 0;
    In fi(facts);
    // 17 is an entry without its facts: pid 4, start time 8, read 1, length 4. The test protects
    // the reserve below: a count of a million in a section of 100 bytes is refused, since 100 / 17
    // allows five.
    if (!fi.num(count) || count > facts.size() / 17) {
        return damaged(SnapshotDamage::factsCut);
    }
    snap.facts.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        ProcessFactsEntry entry;
        std::uint8_t read = 0;
        std::uint32_t length = 0;
        std::span<const std::byte> body;
        if (!fi.num(entry.pid) || !fi.num(entry.startTime) || !fi.num(read) || !fi.num(length) ||
            !fi.view(length, body)) {
            return damaged(SnapshotDamage::factsCut);
        }
        const std::optional<FactsRead> how = factsReadFrom(read);
        std::optional<ProcessFacts> pf = decodeFacts(body);
        if (!how || !pf) {
            // The pid read just before goes along, so the damage can be tied to one process.
            return damaged(SnapshotDamage::factsUnreadable, entry.pid);
        }
        entry.read = *how;
        entry.facts = std::move(*pf);
        snap.facts.push_back(std::move(entry));
    }
    if (!fi.done()) {
        return damaged(SnapshotDamage::factsTrailing);
    }
    // Without the flag the field is ignored and bootTime stays empty.
    if ((flags & kBootTimeKnown) != 0) {
        snap.bootTime = boot;
    }
    std::optional<SnapshotNotice> said = decodeNotice(notice);
    if (!said) {
        return damaged(SnapshotDamage::noticeUnreadable);
    }
    snap.notice = std::move(*said);
    r.snapshot = std::move(snap);
    return r;
}

namespace {

// Both encodeTreeEnd and decodeTreeEnd use these words, and the two may run on different machines,
// so changing one breaks the exchange with a program that still has the old word.
constexpr std::string_view kEndedWord = "ended";
constexpr std::string_view kNotPermittedWord = "not-permitted";
constexpr std::string_view kCannotEndWord = "cannot-end";
constexpr std::string_view kAlreadyEndedWord = "already-ended";
constexpr std::string_view kFailedWord = "failed";
constexpr std::string_view kLateWord = "late";
// No tree end counts more processes than a pid space holds.
constexpr std::uint64_t kMaxTreeCount = std::uint64_t{1} << 22;

// The words of one line, split at single blanks.
std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const std::size_t blank = line.find(' ');
        words.push_back(line.substr(0, blank));
        if (blank == std::string_view::npos) {
            break;
        }
        line.remove_prefix(blank + 1);
    }
    return words;
}

} // namespace

// Writes one line for each member, such as "ended 120 5000 1" for pid 120, start time 5000 and
// parent 1, then the three counts. The counts are written even when 0, because decodeTreeEnd
// refuses a text that lacks one. Names are not sent.
std::string encodeTreeEnd(const TreeEndResult& result) {
    std::string out;
    const auto members = [&out](std::string_view word, const std::vector<TreeMember>& list) {
        for (const TreeMember& m : list) {
            out += std::string(word) + ' ' + std::to_string(m.key.pid) + ' ' +
                   std::to_string(m.key.startTime) + ' ' + std::to_string(m.parentPid) + '\n';
        }
    };
    members(kEndedWord, result.ended);
    members(kNotPermittedWord, result.notPermitted);
    members(kCannotEndWord, result.cannotEnd);
    out += std::string(kAlreadyEndedWord) + ' ' + std::to_string(result.alreadyEnded) + '\n';
    out += std::string(kFailedWord) + ' ' + std::to_string(result.failed) + '\n';
    out += std::string(kLateWord) + ' ' + std::to_string(result.lateChildren) + '\n';
    return out;
}

// Reads the lines back in whatever order they come. `given` is the list the caller asked to end;
// it supplies what the text leaves out. A malformed line refuses the whole text, so there is no
// partial result.
std::optional<TreeEndResult> decodeTreeEnd(std::string_view text,
                                           std::span<const TreeMember> given) {
    TreeEndResult r;
    bool counted[3] = {false, false, false};
    std::unordered_map<ProcessKey, std::size_t, ProcessKeyHash> givenAt;
    for (std::size_t k = 0; k < given.size(); ++k) {
        // Keyed by pid and start time together, so a process that took over a pid is not mistaken
        // for the member that had it before.
        givenAt.emplace(given[k].key, k);
    }
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            return std::nullopt; // every line ends with its newline
        }
        const std::vector<std::string_view> w = wordsOf(text.substr(0, nl));
        text.remove_prefix(nl + 1);
        if (w.size() == 4) {
            std::vector<TreeMember>* list = w[0] == kEndedWord          ? &r.ended
                                            : w[0] == kNotPermittedWord ? &r.notPermitted
                                            : w[0] == kCannotEndWord    ? &r.cannotEnd
                                                                        : nullptr;
            const auto pid = text::parseDecimal(w[1], UINT32_MAX);
            const auto start = text::parseDecimal(w[2]);
            const auto parent = text::parseDecimal(w[3], UINT32_MAX);
            // A member's pid may not be 0, but its parent's may. The cap holds for each of the
            // three lists on its own.
            if (list == nullptr || !pid || *pid == 0 || !start || !parent ||
                list->size() >= kMaxTreeCount) {
                return std::nullopt;
            }
            TreeMember m{.key = {static_cast<std::uint32_t>(*pid), *start},
                         .parentPid = static_cast<std::uint32_t>(*parent),
                         .name = {},
                         .self = false};
            // A member the caller knew is taken over whole, with its name, its self mark and its
            // own parentPid in place of the one sent. One found only on the other side keeps the
            // sent numbers and an empty name.
            if (const auto it = givenAt.find(m.key); it != givenAt.end()) {
                m = given[it->second];
            }
            list->push_back(std::move(m));
            continue;
        }
        const auto n = w.size() == 2 ? text::parseDecimal(w[1], kMaxTreeCount) : std::nullopt;
        const int k = w.empty()                   ? -1
                      : w[0] == kAlreadyEndedWord ? 0
                      : w[0] == kFailedWord       ? 1
                      : w[0] == kLateWord         ? 2
                                                  : -1;
        // Refuses an unknown word, a bad number and a count given twice. k is tested before it is
        // used as an index.
        if (!n || k < 0 || counted[k]) {
            return std::nullopt;
        }
        counted[k] = true;
        (k == 0   ? r.alreadyEnded
         : k == 1 ? r.failed
                  : r.lateChildren) = static_cast<std::size_t>(*n);
    }
    // Requiring all three counts catches a text that broke off between two lines, where each line
    // read so far was whole. Late children are counted among the ended, so three ended members
    // with a late count of 4 contradict each other.
    if (!counted[0] || !counted[1] || !counted[2] || r.lateChildren > r.ended.size()) {
        return std::nullopt;
    }
    return r;
}

} // namespace korv::os::wire
