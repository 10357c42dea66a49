// The stat record parser, the priority scale and the escaping of names.
#include "os/linux/ProcStat.hpp"
#include "os/StatusBuffer.hpp"
#include "os/linux/ModuleNames.hpp"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <optional>
#include <string>

using namespace std::string_literals;

namespace {

using korv::os::linux_proc::appendEscaped;
using korv::os::linux_proc::kernelPriority;
using korv::os::linux_proc::ModuleNames;
using korv::os::linux_proc::parseStat;
using korv::os::linux_proc::parseStatm;

// Fields (3) to (52) after the name, as Linux 6 writes them for a sleeping
// process with ppid 1, flags 0x400100, priority 20, 1 thread, starttime 8765.
const std::string kTail = " S 1 42 42 0 -1 4194560 120 0 3 0 5 7 0 0 20 0 1 0 8765 10395648 1234 "
                          "18446744073709551615 1 1 0 0 0 0 0 4096 1260 0 0 0 17 3 0 0 0 0 0 0 0 "
                          "0 0 0 0 0 0\n";

struct Good {
    const char* what;
    std::string record;
    std::string comm;
};

// A name may hold blanks, parentheses and line breaks, so the record cannot be split at blanks or
// at the first close. In "42 () 1 2 (R) S 1" a cut at the first close would give an empty name and
// the state 1; the cut at the last one gives ") 1 2 (R" and S. The fields after the name hold no
// parentheses, which makes the last close reliable.
TEST(ParseStat, NamesBetweenFirstOpenAndLastClose) {
    // The last case stops at field 22 with no newline. That is the shortest form accepted, since
    // the start time in field 22 is the last field that must be present.
    const Good cases[] = {
        {"plain", "42 (bash)" + kTail, "bash"},
        {"blanks", "42 (Web Content)" + kTail, "Web Content"},
        {"parentheses both ways", "42 (a) b (c)" + kTail, "a) b (c"},
        {"looks like fields", "42 () 1 2 (R)" + kTail, ") 1 2 (R"},
        {"newline", "42 (a\nb)" + kTail, "a\nb"},
        {"empty", "42 ()" + kTail, ""},
        {"only a close", "42 ())" + kTail, ")"},
        {"ends after field 22", "42 (x) S 1 42 42 0 -1 4194560 120 0 3 0 5 7 0 0 20 0 1 0 8765",
         "x"},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.what);
        const auto f = parseStat(c.record);
        // A refused record must end the test here, since the checks below read through the
        // optional, which is undefined when it is empty.
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->comm, c.comm);
        EXPECT_EQ(f->pid, 42U);
        EXPECT_EQ(f->state, 'S');
        EXPECT_EQ(f->ppid, 1U);
        EXPECT_EQ(f->flags, 0x400100U);
        EXPECT_EQ(f->priority, 20);
        EXPECT_EQ(f->numThreads, 1);
        EXPECT_EQ(f->startTime, 8765U);
    }
}

TEST(ParseStat, ReadsNegativeAndLargeFields) {
    // A real-time thread (priority -51), a kernel thread's flags, a start time
    // past 2^32 ticks.
    const auto f = parseStat("2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 0 0 0 -51 0 1 0 "
                             "5000000000 0 0 18446744073709551615 0 0 0 0 0 0 0 2147483647 0 0 "
                             "0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->ppid, 0U);
    EXPECT_EQ(f->flags, 2129984U);
    // 2129984 is 0x208040; bit 0x200000 marks a kernel thread in the Linux process flags.
    EXPECT_NE(f->flags & korv::os::linux_proc::kPfKthread, 0U);
    EXPECT_EQ(f->priority, -51);
    // Kept in 32 bits, the start time would come out as 5000000000 - 4294967296 = 705032704.
    EXPECT_EQ(f->startTime, 5000000000ULL);
}

// The figures a refresh shows: CPU time from (14) and (15), resident pages
// from (24) when the record carries them in good form, and nothing made up
// when it does not.
TEST(ParseStat, ReadsCpuTimesAndResidentPages) {
    // The pieces split around the two times: head ends with field 13, the case supplies 14 and 15,
    // and mid runs from 16 to 22. What a case adds after mid is therefore field 23, the virtual
    // size, and then 24.
    const std::string head = "42 (x) S 1 42 42 0 -1 4194560 120 0 3 0 ";
    const std::string mid = " 0 0 20 0 1 0 8765";
    const struct {
        const char* what;
        std::string record;
        std::uint64_t user, system;
        std::optional<std::uint64_t> rss;
    } cases[] = {
        {"a whole record", "42 (x)" + kTail, 5, 7, 1234},
        {"large times", head + "18446744073709551610 5" + mid + " 1 77\n", 18446744073709551610ULL,
         5, 77},
        {"ends after field 22", head + "5 7" + mid, 5, 7, std::nullopt},
        {"ends after field 23", head + "5 7" + mid + " 10395648\n", 5, 7, std::nullopt},
        {"rss negative", head + "5 7" + mid + " 10395648 -3 0\n", 5, 7, std::nullopt},
        {"rss not a number", head + "5 7" + mid + " 10395648 12k 0\n", 5, 7, std::nullopt},
        {"vsize not a number", head + "5 7" + mid + " x 12 0\n", 5, 7, std::nullopt},
        {"a kernel thread", head + "0 0" + mid + " 0 0 18446744073709551615\n", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto f = parseStat(c.record);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->userTime, c.user);
        EXPECT_EQ(f->systemTime, c.system);
        // Comparing optionals checks presence as well as value, so a 0 in place of an empty result
        // fails. Damage in field 23 or 24 costs the resident figure but not the record. With "x
        // 12" the 12 is well formed, yet it is dropped because field 23 before it is not a number.
        EXPECT_EQ(f->residentPages, c.rss);
        EXPECT_EQ(f->startTime, 8765U);
    }
    // The times are unsigned in the kernel: a sign there is damage.
    EXPECT_FALSE(parseStat(head + "-5 7" + mid));
    // Fields 14 and 15 are strict, unlike 23 and 24: damage in either one refuses the whole
    // record.
    EXPECT_FALSE(parseStat(head + "5 -7" + mid));
}

// Three numbers are required, one blank apart and starting at the first character; what follows
// them may be absent. Shared pages are part of the resident ones, so 10 4 5 contradicts itself and
// is refused, while the equal 10 4 4 passes. 9007199254740993 is 2^53 + 1, which a conversion
// through double would round to an even neighbour.
TEST(ParseStatm, ReadsSizeResidentAndShared) {
    const struct {
        const char* what;
        std::string record;
        std::optional<std::array<std::uint64_t, 3>> fields;
    } cases[] = {
        {"as Linux writes it", "5866 1043 850 214 0 376 0\n", {{5866, 1043, 850}}},
        {"a kernel thread", "0 0 0 0 0 0 0\n", {{0, 0, 0}}},
        {"three fields only", "10 4 4", {{10, 4, 4}}},
        {"large",
         "18446744073709551615 9007199254740993 1 0 0 0 0\n",
         {{18446744073709551615ULL, 9007199254740993ULL, 1}}},
        {"empty", "", std::nullopt},
        {"two fields", "10 4\n", std::nullopt},
        {"shared above resident", "10 4 5 0 0 0 0\n", std::nullopt},
        {"a sign", "10 -4 1 0 0 0 0\n", std::nullopt},
        {"two blanks", "10  4 1 0 0 0 0\n", std::nullopt},
        {"letters", "10 4x 1 0 0 0 0\n", std::nullopt},
        {"past 64 bits", "18446744073709551616 4 1\n", std::nullopt},
        {"a leading blank", " 10 4 1\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto f = parseStatm(c.record);
        ASSERT_EQ(f.has_value(), c.fields.has_value());
        if (f) {
            EXPECT_EQ(f->size, (*c.fields)[0]);
            EXPECT_EQ(f->resident, (*c.fields)[1]);
            EXPECT_EQ(f->shared, (*c.fields)[2]);
        }
    }
}

// Resident from statm where it was read, else stat (24); private only from
// statm; nothing that cannot be known is given as 0.
TEST(CostOf, TakesEachFigureFromWhereItCanBeKnown) {
    namespace sb = korv::os::sb;
    using korv::os::linux_proc::costOf;
    using korv::os::linux_proc::StatFields;
    using korv::os::linux_proc::StatmFields;
    const auto stat = [](std::uint64_t user, std::uint64_t system,
                         std::optional<std::uint64_t> rss) {
        StatFields f;
        f.userTime = user;
        f.systemTime = system;
        f.residentPages = rss;
        return f;
    };
    constexpr std::uint64_t kMax = UINT64_MAX;
    // Private bytes are resident less shared: (1043 - 850) * 4096 = 790528. In the overflow cases
    // kMax + 1 would wrap to 0, and kMax / 2 pages times 4096 would not fit 64 bits; such a figure
    // comes back as 0 with its flag. The other figures survive: CPU time in the last case is still
    // 1 + 1 = 2.
    const struct {
        const char* what;
        StatFields stat;
        std::optional<StatmFields> statm;
        std::uint64_t cpu, resident, priv;
        std::uint16_t unknown;
    } cases[] = {
        {"both read", stat(5, 7, 1234), StatmFields{5866, 1043, 850}, 12, 1043 * 4096,
         (1043 - 850) * 4096, 0},
        {"statm refused: resident from stat", stat(5, 7, 1234), std::nullopt, 12, 1234 * 4096, 0,
         sb::kFlagPrivateUnknown},
        {"neither", stat(5, 7, std::nullopt), std::nullopt, 12, 0, 0,
         sb::kFlagResidentUnknown | sb::kFlagPrivateUnknown},
        {"a kernel thread", stat(0, 3, 0), StatmFields{0, 0, 0}, 3, 0, 0, 0},
        {"all of it shared", stat(0, 0, 9), StatmFields{9, 9, 9}, 0, 9 * 4096, 0, 0},
        {"times past 64 bits", stat(kMax, 1, 1), StatmFields{1, 1, 0}, 0, 4096, 4096,
         sb::kFlagCpuUnknown},
        {"pages past 64 bits in bytes", stat(1, 1, 1), StatmFields{kMax, kMax / 2, 0}, 2, 0, 0,
         sb::kFlagResidentUnknown | sb::kFlagPrivateUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto cost = costOf(c.stat, c.statm, 4096);
        EXPECT_EQ(cost.cpuTime, c.cpu);
        EXPECT_EQ(cost.residentBytes, c.resident);
        EXPECT_EQ(cost.privateBytes, c.priv);
        // An unknown figure is 0 like a true zero, and the flag tells them apart: the kernel
        // thread has resident 0 and no flag, the case with neither source has resident 0 with one.
        // A surplus flag fails as well.
        EXPECT_EQ(cost.unknownFlags, c.unknown);
    }
}

// Damage up to field 22 refuses the record as a whole, so no half-filled result comes back. The
// number limits are probed one past the end: 2147483648 is 2^31, 4294967296 is 2^32 and
// 18446744073709551616 is 2^64.
TEST(ParseStat, RejectsMalformedRecords) {
    const std::string fields = " S 1 42 42 0 -1 4194560 120 0 3 0 5 7 0 0 20 0 1 0 8765";
    // The NUL case needs the s suffix, which keeps the literal's full length; built from a plain
    // pointer, the string would end at "1 4" and be refused merely for being short. The escape
    // there is \000, and the 2 after it is an ordinary digit.
    const struct {
        const char* what;
        std::string record;
    } cases[] = {
        {"empty", ""},
        {"name only", "42 (bash)"},
        {"no close", "42 (bash S 1 42 42 0 -1 4194560 120 0 3 0 5 7 0 0 20 0 1 0 8765"},
        {"no open", "42 bash) S 1 42 42 0 -1 4194560 120 0 3 0 5 7 0 0 20 0 1 0 8765"},
        {"truncated in the name", "42 (ba"},
        {"truncated after field 21", "42 (bash) S 1 42 42 0 -1 4194560 120 0 3 0 5 7 0 0 20 0 1 0"},
        {"truncated after field 3", "42 (bash) S"},
        {"pid not a number", "4x (bash)" + fields},
        {"no pid", " (bash)" + fields},
        {"pid 0", "0 (bash)" + fields},
        {"pid past pid_t", "2147483648 (bash)" + fields},
        {"two blanks before the name", "42  (bash)" + fields},
        {"state missing", "42 (bash)  1 42 42 0 -1 4194560 120 0 3 0 5 7 0 0 20 0 1 0 8765"},
        {"state two letters", "42 (bash) SS 1 42 42 0 -1 4194560 120 0 3 0 5 7 0 0 20 0 1 0 8765"},
        {"state a digit", "42 (bash) 1 1 42 42 0 -1 4194560 120 0 3 0 5 7 0 0 20 0 1 0 8765"},
        {"letter in field 10", "42 (bash) S 1 42 42 0 -1 4194560 12x 0 3 0 5 7 0 0 20 0 1 0 8765"},
        {"field 18 a dash", "42 (bash) S 1 42 42 0 -1 4194560 120 0 3 0 5 7 0 0 - 0 1 0 8765"},
        {"negative ppid", "42 (bash) S -1 42 42 0 -1 4194560 120 0 3 0 5 7 0 0 20 0 1 0 8765"},
        {"negative flags", "42 (bash) S 1 42 42 0 -1 -5 120 0 3 0 5 7 0 0 20 0 1 0 8765"},
        {"flags past 32 bits",
         "42 (bash) S 1 42 42 0 -1 4294967296 120 0 3 0 5 7 0 0 20 0 1 0 8765"},
        {"negative threads", "42 (bash) S 1 42 42 0 -1 4194560 120 0 3 0 5 7 0 0 20 0 -1 0 8765"},
        {"negative start", "42 (bash) S 1 42 42 0 -1 4194560 120 0 3 0 5 7 0 0 20 0 1 0 -8765"},
        {"start past 64 bits",
         "42 (bash) S 1 42 42 0 -1 4194560 120 0 3 0 5 7 0 0 20 0 1 0 18446744073709551616"},
        {"two blanks between fields",
         "42 (bash) S 1 42  42 0 -1 4194560 120 0 3 0 5 7 0 0 20 0 1 0 8765"},
        {"NUL inside a field",
         "42 (bash) S 1 4\0002 42 0 -1 4194560 120 0 3 0 5 7 0 0 20 0 1 0 8765"s},
        {"text glued to field 22",
         "42 (bash) S 1 42 42 0 -1 4194560 120 0 3 0 5 7 0 0 20 0 1 0 8765x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parseStat(c.record).has_value());
    }
}

// The layout an exec gives (fields 26 to 28 and 45 to 51): another value in
// any of them changes the marks, a value in any other field does not, and a
// record whose layout fields are all 0 (a kernel thread, or hidden from us)
// has none.
TEST(ExecMarks, FollowTheLayoutFieldsAlone) {
    // Field k holds k * 1000 + 7, so field 26 is 26007 and no two are alike; the chosen field gets
    // the given value in its place, and number 0 chooses none. The name holds a blank, so counting
    // blanks from the start of the record would be one off.
    const auto record = [](int field, const std::string& value) {
        std::string r = "42 (a b) ";
        for (int k = 3; k <= 52; ++k) {
            r += (k == field ? value : std::to_string(k * 1000 + 7)) + (k < 52 ? " " : "\n");
        }
        return r;
    };
    const std::uint64_t base = korv::os::linux_proc::execMarks(record(0, ""));
    // 0 stands for no marks, and with a base of 0 the comparisons below would prove little.
    ASSERT_NE(base, 0u);
    for (int field = 3; field <= 52; ++field) {
        SCOPED_TRACE(field);
        // Fields 25, 29, 44 and 52 lie just outside the two ranges, so an error of one in the
        // field count shows up here.
        const bool layout = (field >= 26 && field <= 28) || (field >= 45 && field <= 51);
        const std::uint64_t other = korv::os::linux_proc::execMarks(record(field, "99"));
        EXPECT_EQ(other != base, layout);
        // One more digit: the field's end is found, not assumed.
        EXPECT_EQ(korv::os::linux_proc::execMarks(record(field, "123456789012")) != base, layout);
    }
    std::string zeros = "2 (kthreadd) S";
    for (int k = 4; k <= 52; ++k) {
        zeros += (k == 22 ? " 5" : " 0");
    }
    EXPECT_EQ(korv::os::linux_proc::execMarks(zeros + "\n"), 0u);
    // A record without a name in parentheses gives 0 too, so a caller cannot tell it from one
    // without layout.
    EXPECT_EQ(korv::os::linux_proc::execMarks("no name here"), 0u);
}

// The sum is held to the scale at both ends: 20 gives 120, while -101 would give -1 and becomes 0.
// LLONG_MAX needs care, since a plain addition of 100 would overflow the signed type before a
// clamp could act on the result.
TEST(KernelPriority, Field18Plus100ClampedTo0Through139) {
    const struct {
        long long field18;
        unsigned expected;
    } cases[] = {
        {20, 120}, // nice 0
        {0, 100},  // nice -20
        {39, 139}, // nice 19
        {-2, 98},  // real-time priority 1
        {-100, 0}, // real-time priority 99
        {-101, 0}, // below the scale
        {40, 139}, // above the scale
        {LLONG_MIN, 0}, {LLONG_MAX, 139},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field18);
        EXPECT_EQ(kernelPriority(c.field18), c.expected);
    }
}

// Every character that can reorder, hide or break the text around it, or
// command a terminal, is written as an escape; printable text is kept.
TEST(AppendEscaped, ControlsFormatCharactersAndInvalidBytesBecomeEscapes) {
    const struct {
        const char* what;
        std::string raw;
        std::string shown;
    } cases[] = {
        {"plain path", "plain /usr/bin/x", "plain /usr/bin/x"},
        {"newline", "a\nb", "a\\012b"},
        {"escape sequence", "\x1b[31mred", "\\033[31mred"},
        {"NUL", std::string("\0", 1), "\\000"},
        {"DEL and tab", "\x7f\t", "\\177\\011"},
        {"accented letter", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"CJK and emoji", "\xe4\xb8\xad \xf0\x9f\x98\x80", "\xe4\xb8\xad \xf0\x9f\x98\x80"},
        {"backslash", "a\\012b", "a\\\\012b"},
        // U+202E RIGHT-TO-LEFT OVERRIDE would show "nitpyrc" as "cryptin".
        {"bidi override", "\xe2\x80\xaenitpyrc", "\\u202Enitpyrc"},
        {"bidi isolates", "\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},
        {"right-to-left mark", "a\xe2\x80\x8f", "a\\u200F"},
        {"arabic letter mark", "\xd8\x9c", "\\u061C"},
        {"zero width space and joiner", "a\xe2\x80\x8b\xe2\x80\x8d", "a\\u200B\\u200D"},
        {"word joiner", "\xe2\x81\xa0", "\\u2060"},
        {"byte order mark", "\xef\xbb\xbfx", "\\uFEFFx"},
        {"soft hyphen", "a\xc2\xad", "a\\u00AD"},
        {"line separator", "a\xe2\x80\xa8z", "a\\u2028z"},
        {"paragraph separator", "\xe2\x80\xa9", "\\u2029"},
        {"tag character", "\xf3\xa0\x80\x81", "\\U000E0001"},
        {"C1 first and last", "\xc2\x80\xc2\x9f", "\\u0080\\u009F"},
        {"C1 CSI as a character",
         "\xc2\x9b"
         "31m",
         "\\u009B31m"},
        {"next to C1", "\xc2\xa0", "\xc2\xa0"}, // NO-BREAK SPACE is visible space
        // Bytes that are not UTF-8 are written one by one.
        {"lone CSI byte",
         "a\x9b"
         "31m",
         "a\\23331m"},
        {"lone continuation", "\x80", "\\200"},
        {"truncated sequence", "\xe2\x80", "\\342\\200"},
        {"overlong slash", "\xc0\xaf", "\\300\\257"},
        {"overlong three bytes", "\xe0\x80\xaf", "\\340\\200\\257"},
        {"surrogate", "\xed\xa0\x80", "\\355\\240\\200"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
        {"bad lead then ASCII",
         "\xff"
         "a",
         "\\377a"},
        {"lead cut by a letter",
         "\xc3"
         "a",
         "\\303a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The bracket shows that text is appended and that what the string already held stays.
        std::string out = "[";
        // A bad lead byte is escaped alone and the next byte is read afresh: \xc3 before a letter
        // gives \303, and the letter is kept.
        appendEscaped(out, c.raw);
        EXPECT_EQ(out, "[" + c.shown);
    }
}

// Handles start at 1 and rise by one for a new name. 0 is left for no name, so it can serve as the
// answer of a failed find, which adds nothing.
TEST(ModuleNames, HandsOutOneHandlePerDistinctName) {
    ModuleNames names;
    EXPECT_EQ(names.find("/bin/sh"), 0);
    const auto sh = names.intern("/bin/sh");
    const auto libc = names.intern("/lib/libc.so.6");
    EXPECT_EQ(sh, 1);
    EXPECT_EQ(libc, 2);
    EXPECT_EQ(names.intern("/bin/sh"), sh);
    EXPECT_EQ(names.find("/lib/libc.so.6"), libc);
    EXPECT_EQ(names.name(sh), "/bin/sh");
    EXPECT_EQ(names.name(0), "");
    EXPECT_EQ(names.name(3), "");
    names.clear();
    EXPECT_EQ(names.find("/bin/sh"), 0);
    // Clearing starts the numbering again, so handles kept from before are void: this name had 2
    // and now has 1, which used to mean /bin/sh.
    EXPECT_EQ(names.intern("/lib/libc.so.6"), 1);
}

// Handles are 32-bit: names past the 65,535th get handles of their own, and
// the first ones keep theirs.
TEST(ModuleNames, NamesPastSixtyFiveThousandFiveHundredThirtyFiveGetHandlesOfTheirOwn) {
    ModuleNames names;
    constexpr std::uint32_t kNames = 70000;
    for (std::uint32_t i = 1; i <= kNames; ++i) {
        // The number in the name is the handle expected for it. ASSERT stops at the first wrong
        // one, which avoids thousands of repeated failures.
        ASSERT_EQ(names.intern("/n/" + std::to_string(i)), i);
    }
    // In 16 bits 65536 would wrap to 0, the value for no name.
    EXPECT_EQ(names.intern("/n/65536"), 65536u);
    EXPECT_EQ(names.find("/n/1"), 1u);
    EXPECT_EQ(names.name(65536), "/n/65536");
    EXPECT_EQ(names.name(kNames), "/n/70000");
    EXPECT_EQ(names.name(kNames + 1), "");
    EXPECT_EQ(names.size(), kNames);
}

} // namespace
