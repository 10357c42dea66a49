// The hand-over format: a snapshot read back through the remote source shows
// the table the other machine's source showed, line for line; damaged,
// foreign or cut streams are refused with their reason before anything walks
// them.
#include "Messages.hpp"
#include "ProcessDetails.hpp"
#include "ProcessInfo.hpp"

#include "os/fake/FakeProcessSource.hpp"
#include "os/remote/RemoteProcessSource.hpp"
#include "os/remote/SnapshotWire.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

namespace wire = korv::os::wire;
namespace sb = korv::os::sb;
using korv::os::ContainerRef;
using korv::os::FactsDepth;
using korv::os::FactsRead;
using korv::os::FakeProcessSource;
using korv::os::FillResult;
using korv::os::ProcessFacts;
using korv::os::RemoteProcessSource;
using korv::os::ServiceUnit;
using korv::os::remote::SshCommand;

// A small machine: init with its libraries, a shell under it whose name the
// process chose, a process whose priority is not known, and facts for two.
void fillMachine(FakeProcessSource& src) {
    // Modules are added before the processes that use them. The library lists given here are what
    // the facts of process 1 must show as its modules after the way through the stream.
    src.addModule("/sbin/init", {"/lib/libc.so.6", "/lib/libsystemd.so.0"});
    src.addModule("/lib/libc.so.6", {});
    FakeProcessSource::Process init;
    init.pid = 1;
    init.module = "/sbin/init";
    init.priority = 120;
    init.threads = {{1, 1, 120}, {2, 17, 119}};
    init.startTime = 5;
    src.addProcess(init);
    FakeProcessSource::Process sh;
    sh.pid = 4242;
    sh.parentPid = 1;
    sh.module = "~ -bash";
    sh.priority = 110;
    sh.threads = {{1, 4242, 110}};
    sh.startTime = 9000;
    sh.flags = sb::nameFlags(sb::NameOrigin::argv0);
    sh.note = "The program file is not known.";
    src.addProcess(sh);
    // The blank and the parentheses in this name would trip a format that splits on them. The
    // process gets no priority and, further down, no facts, so that both gaps have to travel too.
    FakeProcessSource::Process odd;
    odd.pid = 77;
    odd.parentPid = 4242;
    odd.module = "/usr/bin/a b (c)";
    odd.startTime = 9100;
    src.addProcess(odd);

    ProcessFacts f;
    f.origin.service = ServiceUnit{"app.scope", 1000};
    // The newline inside the container's name is on purpose: strings have to come back byte for
    // byte, whatever they contain.
    f.origin.container = ContainerRef{"lxc", "web\n1", true};
    f.origin.namespaceId = 3;
    f.state = 'S';
    f.uid = 1000;
    f.user = "ann";
    f.name = "/sbin/init";
    f.programPath = "/sbin/init";
    f.startedAt = 1700000000;
    f.commandLine = "/sbin/init splash";
    f.commandLineCut = true;
    // Facts are filed under pid and start time together, so they must match the 5 given to the
    // process above. `f` leaves its modules unset, which is why the reading test can tell that
    // they come from the snapshot.
    src.setFacts(1, 5, f);
    ProcessFacts g;
    g.state = 'R';
    g.name = "-bash";
    g.modulesUnknown =
        korv::os::ModulesUnknown::refused(korv::os::ModulesUnknown::Why::programRefused,
                                          {korv::os::MountRefusal::Kind::onMount, "fuse.sshfs"});
    src.setFacts(4242, 9000, g);
    src.setBootTime(1699990000);
    src.setNotice("Other users' processes are hidden.");
}

// The table is what lays out the status buffer, growing it as needed, so a refresh has to come
// before the encoding. The source is passed as well, because names, notes and facts are not in
// that buffer.
std::string encoded(FakeProcessSource& src) {
    PI_Object table(src);
    table.Refresh();
    return wire::encodeSnapshot(src, table.StatusBuffer());
}

// A view, not a copy: the string must outlive whatever uses the span. A temporary serves only
// within the one expression.
std::span<const std::byte> bytesOf(const std::string& s) {
    return std::as_bytes(std::span(s.data(), s.size()));
}

// The path leads to no file, so any attempt to start ssh fails. What such a source shows can only
// have come in through takeStream.
RemoteProcessSource offline() {
    return RemoteProcessSource(SshCommand("far", "/nonexistent/ssh"));
}

TEST(Wire, ATableReadBackShowsTheSameLines) {
    FakeProcessSource here;
    fillMachine(here);
    PI_Object local(here);
    local.Refresh();
    // Encoded from the very buffer that the local table shows, so both tables rest on one
    // snapshot.
    const std::string stream = wire::encodeSnapshot(here, local.StatusBuffer());

    RemoteProcessSource remote = offline();
    // takeStream decodes and keeps the snapshot; the refresh below lays it out in the table's own
    // buffer without starting ssh, as the empty LastError shows.
    ASSERT_EQ(remote.takeStream(bytesOf(stream)), FillResult::ok)
        << korv::messages::fillFailure(remote.lastError());
    PI_Object far(remote);
    far.Refresh();
    ASSERT_TRUE(far.LastError().empty()) << far.LastError();
    ASSERT_EQ(far.GetNumber(), local.GetNumber());
    for (int i = 0; i < local.GetNumber(); ++i) {
        SCOPED_TRACE(local.ProcName(i));
        EXPECT_STREQ(far.ProcName(i), local.ProcName(i));
        EXPECT_EQ(far.ProcStartTime(i), local.ProcStartTime(i));
        EXPECT_EQ(far.ProcFlags(i), local.ProcFlags(i));
        // The detail lines are built from names, threads, notes and facts alike, so one comparison
        // covers fields that have no check of their own here.
        EXPECT_EQ(ProcDetailLines(far, i), ProcDetailLines(local, i));
        EXPECT_EQ(ProcOrigin(far, i), ProcOrigin(local, i));
    }
    EXPECT_EQ(far.Notice(), "Other users' processes are hidden.");
    EXPECT_EQ(remote.bootTime(), std::optional<std::int64_t>(1699990000));

    // Every fact travels, and the modules come from the snapshot's record.
    ProcessFacts f;
    // withModules asks for the module list, which was never set in the facts of process 1.
    ASSERT_EQ(remote.facts({1, 5}, f, FactsDepth::withModules), FactsRead::ok);
    EXPECT_EQ(f.origin.container, (ContainerRef{"lxc", "web\n1", true}));
    EXPECT_EQ(f.origin.service, (ServiceUnit{"app.scope", 1000}));
    EXPECT_EQ(f.origin.namespaceId, std::optional<std::uint32_t>(3));
    EXPECT_EQ(f.uid, std::optional<std::uint32_t>(1000));
    EXPECT_EQ(f.user, "ann");
    EXPECT_EQ(f.startedAt, std::optional<std::int64_t>(1700000000));
    EXPECT_EQ(f.commandLine, "/sbin/init splash");
    EXPECT_TRUE(f.commandLineCut);
    EXPECT_EQ(f.modules, (std::vector<std::string>{"/lib/libc.so.6", "/lib/libsystemd.so.0"}));
    // Another start time is another process; one without facts is refused.
    ASSERT_EQ(remote.facts({4242, 9000}, f), FactsRead::ok);
    EXPECT_EQ(f.modulesUnknown.why, korv::os::ModulesUnknown::Why::programRefused);
    EXPECT_EQ(f.modulesUnknown.refusal.fsType, "fuse.sshfs");
    // Process 1 started at 5. Asking with 6 means a process the snapshot does not know, which is
    // told as ended, while 77 is known but has no facts and is told as refused.
    EXPECT_EQ(remote.facts({1, 6}, f), FactsRead::ended);
    EXPECT_EQ(remote.facts({77, 9100}, f), FactsRead::refused);
    // The tree, from the snapshot.
    const auto tree = remote.treeOf(4242);
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[1].key.pid, 77u);
    EXPECT_EQ(tree[1].name, "/usr/bin/a b (c)");
}

TEST(Wire, ASnapshotLargerThanTheTablesBufferIsLaidOutAfterItGrows) {
    FakeProcessSource here;
    for (std::uint32_t pid = 1; pid <= 3000; ++pid) {
        // Each process is the child of the one before it, so the 3000 form a single chain, and the
        // names repeat among seven files, /usr/bin/p0 to /usr/bin/p6.
        here.addProcess(pid, pid - 1, "/usr/bin/p" + std::to_string(pid % 7));
    }
    const std::string stream = encoded(here);
    RemoteProcessSource remote = offline();
    ASSERT_EQ(remote.takeStream(bytesOf(stream)), FillResult::ok);
    PI_Object far(remote);
    far.Refresh();
    EXPECT_EQ(far.GetNumber(), 3000);
    // The table must have gone beyond 65536 bytes, which means that a fill asked for more room and
    // the same decoded snapshot was laid out again.
    EXPECT_GT(far.BufferSize(), std::size_t{65536});
    // The last row is process 3000 with 2999 ancestors above it, at two columns each: 5998.
    EXPECT_EQ(far.ProcIndent(2999), 2u * 2999u);
}

// The four helpers copy with memcpy because the offsets need not be aligned for the type. They use
// the byte order of the machine and do not check that `at` lies inside the string; that is up to
// the caller.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    std::memcpy(s.data() + at, &v, sizeof v);
}
void put64(std::string& s, std::size_t at, std::uint64_t v) {
    std::memcpy(s.data() + at, &v, sizeof v);
}
std::uint32_t get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, s.data() + at, sizeof v);
    return v;
}
std::uint64_t get64(const std::string& s, std::size_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, s.data() + at, sizeof v);
    return v;
}

// Each row spoils one thing in a copy of a good stream and names the refusal it must lead to.
// Since one field is changed and the rest stays valid, a row reaches the check it is meant for
// instead of being stopped by an earlier one.
TEST(Wire, DamagedOrForeignStreamsAreRefusedWithTheirReason) {
    FakeProcessSource here;
    fillMachine(here);
    const std::string good = encoded(here);
    // The header is followed by the status buffer, the names, the notes and the facts, without
    // gaps. The sizes in the header therefore give the start of each section, which the sums below
    // work out.
    constexpr std::size_t B = wire::kHeaderSize; // where the status buffer begins
    const std::uint64_t bufferSize = get64(good, wire::kHdrBuffer);
    // Pointers inside the status buffer are offsets from its own start, so `B` is added to get a
    // position in the stream.
    const std::size_t firstProcess = B + get32(good, B + sb::kPtrFirstProcess);
    const std::size_t firstModule = B + get32(good, B + sb::kPtrFirstModule);
    const std::size_t names = B + bufferSize;
    const std::size_t notes = names + get64(good, wire::kHdrNames);
    const std::size_t facts = notes + get64(good, wire::kHdrNotes);
    const struct {
        const char* what;
        // Works on the copy in place. The offsets captured from outside were taken from the good
        // stream and hold for the copy until its length changes. Two examples: the looping module
        // chain gets its own offset as its next one, and the wrapping size is 2^64 - 9, which
        // added to the other sizes in 64 bits would come out small.
        std::function<void(std::string&)> damage;
        wire::DecodeProblem problem;
        // A piece of the message for the user. It is empty where `problem` alone tells the case,
        // and an empty piece is found in any text.
        const char* detail;
    } cases[] = {
        {"nothing at all", [](std::string& s) { s.clear(); }, wire::DecodeProblem::notASnapshot,
         ""},
        {"a shell's greeting", [](std::string& s) { s = "Welcome to far!\n" + s; },
         wire::DecodeProblem::notASnapshot, ""},
        {"a later version",
         [](std::string& s) { put32(s, wire::kHdrVersion, wire::kFormatVersion + 1); },
         wire::DecodeProblem::version, ""},
        {"the other byte order", [](std::string& s) { put32(s, wire::kHdrByteOrder, 0x04030201); },
         wire::DecodeProblem::byteOrder, ""},
        {"cut in the header", [](std::string& s) { s.resize(20); }, wire::DecodeProblem::damaged,
         "header is cut short"},
        {"one byte short", [](std::string& s) { s.pop_back(); }, wire::DecodeProblem::damaged,
         "do not add up"},
        {"one byte more", [](std::string& s) { s.push_back('x'); }, wire::DecodeProblem::damaged,
         "do not add up"},
        {"sizes that wrap around",
         [](std::string& s) { put64(s, wire::kHdrBuffer, ~std::uint64_t{0} - 8); },
         wire::DecodeProblem::damaged, "do not add up"},
        {"a process chain that leaves the buffer",
         [](std::string& s) { put32(s, B + sb::kPtrFirstProcess, 0x7FFFFFF0); },
         wire::DecodeProblem::damaged, "process chain runs off"},
        {"a first process inside the pointer record",
         [](std::string& s) { put32(s, B + sb::kPtrFirstProcess, 4); },
         wire::DecodeProblem::damaged, "overlaps the pointer record"},
        {"a thread count past the end",
         [&](std::string& s) { put32(s, firstProcess + sb::kProcThreadCount, 0xFFFFFFFF); },
         wire::DecodeProblem::damaged, "thread records run off"},
        {"threads somewhere else",
         [&](std::string& s) { put32(s, firstProcess + sb::kProcThreads, 24); },
         wire::DecodeProblem::damaged, "threads are not where"},
        {"a module chain that loops",
         [&](std::string& s) { put32(s, firstModule + sb::kModNext, firstModule - B); },
         wire::DecodeProblem::damaged, "module chain goes back"},
        {"a handle list past the end",
         [&](std::string& s) { put32(s, firstModule + sb::kModHandleCount, 0x40000000); },
         wire::DecodeProblem::damaged, "handle list runs off"},
        {"a module name past the end",
         [&](std::string& s) { put32(s, firstModule + sb::kModName, 0xFFFFFF00); },
         wire::DecodeProblem::damaged, "name runs off"},
        {"a name of handle 0", [&](std::string& s) { put32(s, names + 4, 0); },
         wire::DecodeProblem::damaged, "names section gives an entry twice, entry 0"},
        {"more names than bytes", [&](std::string& s) { put32(s, names, 0xFFFFFFF); },
         wire::DecodeProblem::damaged, "names section is cut short"},
        {"more notes than bytes", [&](std::string& s) { put32(s, notes, 0xFFFFFFF); },
         wire::DecodeProblem::damaged, "notes section is cut short"},
        {"a reason of no known kind", [&](std::string& s) { s[notes + 12] = 99; },
         wire::DecodeProblem::damaged, "notes section gives an entry twice, entry 0 or one it"},
        {"more facts than bytes", [&](std::string& s) { put32(s, facts, 0xFFFFFFF); },
         wire::DecodeProblem::damaged, "facts section is cut short"},
        {"a facts entry of an unknown kind", [&](std::string& s) { s[facts + 4 + 12] = 9; },
         wire::DecodeProblem::damaged, "facts of process 1 cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string s = good;
        c.damage(s);
        const wire::DecodeResult r = wire::decodeSnapshot(bytesOf(s));
        EXPECT_FALSE(r.snapshot.has_value());
        EXPECT_EQ(r.problem, c.problem);
        // The decoder gives only codes, so the failure is put together by hand to see the words
        // made from them. `why` is damaged for every row, which matters just for those that name a
        // detail; `pid` is needed by the row about the facts of process 1.
        korv::os::RemoteFailure f;
        f.why = korv::os::RemoteFailure::Why::damaged;
        f.host = "far";
        f.damage = r.damage;
        f.pid = r.pid;
        const std::string said = korv::messages::remoteFailure(f);
        EXPECT_NE(said.find(c.detail), std::string::npos) << said;
    }
    // The unspoiled stream must pass, or the refusals above would prove nothing.
    EXPECT_EQ(wire::decodeSnapshot(bytesOf(good)).problem, wire::DecodeProblem::none);

    // A version mismatch says both versions to the user.
    std::string later = good;
    // Taken in through the source this time, because the full sentence with the host and both
    // versions comes from lastError.
    put32(later, wire::kHdrVersion, 7);
    RemoteProcessSource remote = offline();
    EXPECT_EQ(remote.takeStream(bytesOf(later)), FillResult::failed);
    EXPECT_EQ(korv::messages::fillFailure(remote.lastError()),
              "far hands over its processes in format version 7; this "
              "program reads version 2. Install the same version of the "
              "package on both machines.");
}

// `s` with every name of its names section made `name`: the section written
// anew and its size in the header.
std::string everyNameAs(const std::string& s, const std::string& name) {
    // The names section follows the status buffer. It starts with a 32-bit count, and each entry
    // is a handle and a length of 32 bits each and then the characters. `s` has to be a
    // well-formed stream, since the lengths in it are followed unchecked.
    const std::size_t at = wire::kHeaderSize + get64(s, wire::kHdrBuffer);
    const std::uint64_t size = get64(s, wire::kHdrNames);
    const std::uint32_t count = get32(s, at);
    std::string names(4, '\0');
    put32(names, 0, count);
    // `p` walks the old section from just behind the count while `names` grows on its own, because
    // the old and the new entries differ in length.
    for (std::size_t p = at + 4, k = 0; k < count; ++k) {
        names += std::string(8, '\0');
        // The handle is kept, so the modules that refer to it now show the new name. For example,
        // the names ab and cde take 4 + 10 + 11 = 25 bytes; both made into x they take 4 + 9 + 9 =
        // 22.
        put32(names, names.size() - 8, get32(s, p));
        put32(names, names.size() - 4, static_cast<std::uint32_t>(name.size()));
        names += name;
        // The step uses the old length, read from `s`, and not that of the new name.
        p += 8 + get32(s, p + 4);
    }
    std::string out = s.substr(0, at) + names + s.substr(at + size);
    // Without the new size the sections would no longer add up to the stream, and it would be
    // refused as damaged before the bound on names was reached.
    put64(out, wire::kHdrNames, names.size());
    return out;
}

// A name travels once however many processes show it: what they would show
// written out is bounded, so that a small stream cannot ask the table, the
// details or --json for terabytes.
TEST(Wire, NamesShownMoreOftenThanAnySnapshotHoldsAreRefused) {
    // 64 KiB shown 20,000 times makes 1,310,720,000 bytes written out, while the stream itself
    // carries the name just once or twice.
    const std::string name(64 * 1024, 'n');
    const struct {
        const char* what;
        std::uint32_t processes;
        std::uint32_t libraries;
        bool refused;
    } cases[] = {
        {"one long name", 1, 1, false},
        {"20,000 processes showing it", 20000, 0, true},
        {"a program of 20,000 libraries of it", 1, 20000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProcessSource here;
        // The list repeats one library, so the program refers 20,000 times to a single entry of
        // the names. The bound must count how often a name is shown, by processes as well as by
        // module lists.
        here.addModule("/bin/p", std::vector<std::string>(c.libraries, "/lib/l.so"));
        for (std::uint32_t pid = 1; pid <= c.processes; ++pid) {
            here.addProcess(pid, 0, "/bin/p");
        }
        const std::string stream = everyNameAs(encoded(here), name);
        const wire::DecodeResult r = wire::decodeSnapshot(bytesOf(stream));
        if (!c.refused) {
            // One process with one library shows the same long name and is accepted, so the length
            // of a name alone is no ground for refusal.
            ASSERT_EQ(r.problem, wire::DecodeProblem::none);
            EXPECT_EQ(r.snapshot->names.begin()->second, name);
            continue;
        }
        EXPECT_FALSE(r.snapshot.has_value());
        EXPECT_EQ(r.problem, wire::DecodeProblem::tooLarge);
        RemoteProcessSource remote = offline();
        // The same refusal seen from the source: nothing is kept and the user gets a sentence
        // about the size, not about damage.
        EXPECT_EQ(remote.takeStream(bytesOf(stream)), FillResult::failed);
        EXPECT_EQ(korv::messages::fillFailure(remote.lastError()),
                  "The connection to far was ended: the snapshot was larger than any snapshot "
                  "can be.");
    }
}

TEST(Wire, EveryCutOfAStreamIsRefused) {
    FakeProcessSource here;
    fillMachine(here);
    const std::string good = encoded(here);
    // Cuts from no bytes at all up to one byte short; the whole stream is left out because it is
    // valid. Wherever the cut falls, in the header, in a count or inside a name, the decoder has
    // to notice it without reading past the end.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const wire::DecodeResult r = wire::decodeSnapshot(bytesOf(good).first(n));
        ASSERT_FALSE(r.snapshot.has_value()) << "cut at " << n;
    }
}

// Fields carry a tag and a length, so a reader can step over one it does not know. That lets a
// newer program add fields without breaking this one, as long as the length is true.
TEST(Wire, FactsSkipFieldsOfALaterVersionAndRefuseCutOnes) {
    ProcessFacts f;
    f.name = "x";
    // Set but empty, and the user id below is 0: both are values that a test for emptiness or zero
    // would mistake for missing ones.
    f.modules = std::vector<std::string>{};
    f.uid = 0;
    std::string bytes = wire::encodeFactsAnswer(FactsRead::ok, f);
    // Tag 200, three bytes: a field this version does not know.
    bytes += std::string("\xC8\x03\x00\x00\x00"
                         "abc",
                         8);
    // The added field is eight bytes: the tag, a 32-bit length and abc. Its literal is split in
    // two because the letters a, b and c are hex digits and would otherwise be taken into the last
    // \x00.
    const auto back = wire::decodeFactsAnswer(bytesOf(bytes));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->first, FactsRead::ok);
    EXPECT_EQ(back->second.name, "x");
    EXPECT_EQ(back->second.uid, std::optional<std::uint32_t>(0));
    // An empty list of modules is a list, not "unknown".
    EXPECT_EQ(back->second.modules, std::optional<std::vector<std::string>>(std::in_place));
    // Now the unknown field announces three bytes and has two. It is refused even though its
    // content would have been skipped, since the answer has been cut.
    bytes.pop_back();
    EXPECT_FALSE(wire::decodeFactsAnswer(bytesOf(bytes)).has_value());
    EXPECT_FALSE(wire::decodeFactsAnswer(bytesOf(std::string("\x07", 1))).has_value());
}

TEST(Wire, ATreeEndReadsBackAndAnAnswerThatDoesNotHoldIsRefused) {
    using korv::os::TreeEndResult;
    using korv::os::TreeMember;
    // What the caller asked to end. The text form has only pid, start time and parent, so the
    // decoder needs this list to give the members their names again.
    const std::vector<TreeMember> given = {
        {.key = {42, 1000}, .parentPid = 1, .name = "/bin/sh", .self = false},
        {.key = {43, 1200}, .parentPid = 42, .name = "/bin/sleep", .self = false}};
    TreeEndResult r;
    // Process 77 is not in `given`. It stands for a child found late, comes back without a name,
    // and is the one counted in lateChildren.
    r.ended = {given[0], {.key = {77, 1300}, .parentPid = 42, .name = {}, .self = false}};
    r.notPermitted = {given[1]};
    r.alreadyEnded = 2;
    r.failed = 1;
    r.lateChildren = 1;
    const std::string text = wire::encodeTreeEnd(r);
    // Process 42 must come back with the name from `given`, and 77 with its parent 42 read from
    // the text itself.
    const std::optional<TreeEndResult> back = wire::decodeTreeEnd(text, given);
    ASSERT_TRUE(back.has_value()) << text;
    ASSERT_EQ(back->ended.size(), 2u);
    EXPECT_EQ(back->ended[0].name, "/bin/sh");
    EXPECT_EQ(back->ended[1].key, (korv::os::ProcessKey{77, 1300}));
    EXPECT_EQ(back->ended[1].parentPid, 42u);
    ASSERT_EQ(back->notPermitted.size(), 1u);
    EXPECT_EQ(back->notPermitted[0].name, "/bin/sleep");
    EXPECT_EQ(back->alreadyEnded, 2u);
    EXPECT_EQ(back->failed, 1u);
    EXPECT_EQ(back->lateChildren, 1u);

    // The rule these break: lines of one known word with its numbers, set apart by single blanks
    // and each ended by a newline, and the three counts once each. Beyond the form, the values
    // must hold: no process 0, no more late children than ended processes, and no number past its
    // range, as 99999999999 is past 32 bits.
    const char* const refused[] = {
        "",                                                       // no counts
        "already-ended 0\nfailed 0\n",                            // one count missing
        "already-ended 0\nfailed 0\nlate 0",                      // the last line not ended
        "already-ended 0\nfailed 0\nlate 0\nlate 0\n",            // a count twice
        "already-ended 0\nfailed 0\nlate 1\n",                    // more late than ended
        "ended 0 5 1\nalready-ended 0\nfailed 0\nlate 0\n",       // process 0
        "ended 42 x 1\nalready-ended 0\nfailed 0\nlate 0\n",      // not a number
        "stopped 42 1000 1\nalready-ended 0\nfailed 0\nlate 0\n", // an unknown word
        "ended 42  1000 1\nalready-ended 0\nfailed 0\nlate 0\n",  // two blanks
        "already-ended 99999999999\nfailed 0\nlate 0\n",          // more than a pid space
    };
    for (const char* t : refused) {
        SCOPED_TRACE(t);
        // An answer that breaks the rule in one place is refused as a whole, so the caller never
        // gets a result made of the lines that did read.
        EXPECT_FALSE(wire::decodeTreeEnd(t, given).has_value());
    }
}

} // namespace
