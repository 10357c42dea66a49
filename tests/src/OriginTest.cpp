// Who a process is: the origin lines of an entry, read through the table's
// source when asked and never while a snapshot is taken; the exact text of
// names in the JSON snapshot.
#include "ProcessDetails.hpp"
#include "ProcessInfo.hpp"
#include "SnapshotJson.hpp"

#include "os/fake/FakeProcessSource.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>

using korv::os::ContainerRef;
using korv::os::FakeProcessSource;
using korv::os::ProcessFacts;
using korv::os::ProcessOrigin;
using korv::os::ServiceUnit;
using Lines = std::vector<std::string>;
using namespace std::string_literals;

namespace {

// Builds each origin by hand and hands it straight to ProcOriginLines, so no table or source is
// involved. A field that is set adds one line, in the fixed order service, container, namespace
// id; an origin with none set gives an empty list.
TEST(OriginLines, EachLineOnlyWhenKnown) {
    // 64 digits, of which the expected container line keeps the first 12, "0123456789ab". The cut
    // belongs to a container whose third field is false; the one with true shows its name,
    // escaped.
    const std::string id = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const struct {
        const char* what;
        ProcessOrigin origin;
        Lines lines;
    } cases[] = {
        {"nothing known", {}, {}},
        {"all three",
         {ServiceUnit{"docker-x.scope", std::nullopt}, ContainerRef{"docker", id, false}, 7},
         {"Service : docker-x.scope", "Container : docker 0123456789ab",
          "ID in its namespace : 7"}},
        {"a user's unit",
         {ServiceUnit{"app.scope", 1000}, std::nullopt, std::nullopt},
         {"Service : app.scope (user 1000)"}},
        {"named container escaped as names are",
         {std::nullopt, ContainerRef{"machine", "a\nb\x1b[31m", true}, std::nullopt},
         {"Container : machine a\\012b\\033[31m"}},
        {"namespace id alone", {std::nullopt, std::nullopt, 1}, {"ID in its namespace : 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProcOriginLines(c.origin), c.lines);
    }
}

// Facts are stored under id and start time together, so a reused id cannot lend its origin to the
// process the table recorded. Entry 0 (40, 555) matches its facts, while entry 1 was listed as
// (41, 556) and the facts for 41 are under 999, which leaves its origin empty.
TEST(OriginLines, ReadForTheProcessOfTheEntryOnlyWhenAsked) {
    FakeProcessSource src;
    FakeProcessSource::Process p{40, 0, "/usr/sbin/cron", std::uint16_t{120}, {{1, 40, 120}}, 555};
    src.addProcess(p);
    p.pid = 41;
    p.startTime = 556;
    src.addProcess(p);
    ProcessFacts cron;
    cron.origin.service = ServiceUnit{"cron.service", std::nullopt};
    src.setFacts(40, 555, cron);
    src.setFacts(41, 999, cron); // 41 now names a later process
    PI_Object table(src);
    table.Refresh();
    table.Refresh();
    EXPECT_EQ(src.factsCalls, 0); // a refresh never asks
    EXPECT_EQ(table.ProcStartTime(0), 555U);
    EXPECT_EQ(ProcOriginLines(ProcOrigin(table, 0)), (Lines{"Service : cron.service"}));
    EXPECT_EQ(ProcOrigin(table, 1), ProcessOrigin{});
    // One call per ProcOrigin, the unmatched one included; reading ProcStartTime added none.
    EXPECT_EQ(src.factsCalls, 2);
}

// A byte that is not part of valid UTF-8 becomes the character U+EF00 plus its value: 0x80 gives
// U+EF80 (EE BE 80) and 0xFF gives U+EFFF (EE BF BF). Characters of that range met in the input
// are themselves escaped byte by byte, so U+EF80 turns into three characters. Without that, the
// way back could not tell them from an escaped byte.
TEST(ExactText, ValidUtf8AsItIsEveryOtherByteAsAPrivateCharacter) {
    const struct {
        const char* what;
        // Held as std::string with its length, so that the NUL case keeps the bytes behind the
        // zero.
        std::string bytes;
        std::string text;
    } cases[] = {
        {"ASCII with controls", "/a b\n\t\x7f", "/a b\n\t\x7f"},
        {"two- to four-byte characters", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"a lone byte 0xFF", "a\xff", "a\xee\xbf\xbf"},
        {"a stray continuation byte", "\x80", "\xee\xbe\x80"},
        {"a cut sequence", "\xe2\x82", "\xee\xbf\xa2\xee\xbe\x82"},
        {"an overlong slash", "\xc0\xaf", "\xee\xbf\x80\xee\xbe\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\xee\xbf\xad\xee\xbe\xa0\xee\xbe\x80"},
        {"the private character U+EF80 itself", "\xee\xbe\x80",
         "\xee\xbf\xae\xee\xbe\xbe\xee\xbe\x80"},
        {"the character before that range", "\xee\xbd\xbf", "\xee\xbd\xbf"},
        {"the character after it", "\xef\x80\x80", "\xef\x80\x80"},
        {"NUL", "a\0b"s, "a\0b"s},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ExactText(c.bytes), c.text);
        EXPECT_EQ(BytesOfExactText(c.text), c.bytes);
    }
}

TEST(ExactText, AnyBytesComeBack) {
    // The fixed seed repeats the same 2000 strings, of 0 to 23 bytes, on each run.
    std::mt19937 rng(16);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(rng() % 24, '\0');
        for (char& b : bytes) {
            // Mostly high bytes, with the lead bytes of U+EF80..U+EFFF often.
            const unsigned r = rng() % 8;
            // An 0xEE followed by 0xBE or 0xBF turns up in about one of 60 neighbouring pairs;
            // evenly spread bytes would give one in 32,768 and hardly test the escaped range.
            b = static_cast<char>(r == 0 ? 0xEE : r == 1 ? 0xBE + rng() % 2 : rng() % 256);
        }
        const std::string text = ExactText(bytes);
        ASSERT_EQ(BytesOfExactText(text), bytes);
    }
}

} // namespace

// A process of which nothing can be read (hidepid=1, another user's): every
// field the snapshot could not read is null, never 0 or a start time of
// 2^64 - 1 ticks.
TEST(SnapshotJsonFields, WhatIsNotKnownIsNull) {
    namespace sb = korv::os::sb;
    FakeProcessSource src;
    src.addProcess({.pid = 1,
                    .parentPid = 0,
                    .module = "/sbin/init",
                    .priority = 120,
                    .threads = {{1, 1, 120}},
                    .startTime = 5});
    // The parent 0 and the empty thread list would read as real values, so flags mark them
    // unknown; the start time has no flag and is unknown by its value, UINT64_MAX.
    src.addProcess(
        {.pid = 700,
         .parentPid = 0,
         .module = "",
         .priority = std::nullopt,
         .threads = {},
         .startTime = UINT64_MAX,
         .flags = sb::kFlagPriorityUnknown | sb::kFlagThreadsUnknown | sb::kFlagParentUnknown});
    PI_Object table(src);
    table.Refresh();
    // Const matters here: on a non-const object, operator[] would insert a null for a missing key,
    // and a field left out would pass as null.
    const nlohmann::json doc = nlohmann::json::parse(SnapshotJson(table, true));
    const auto hidden = std::find_if(doc.begin(), doc.end(),
                                     [](const nlohmann::json& e) { return e["pid"] == 700; });
    ASSERT_NE(hidden, doc.end());
    for (const char* field :
         {"parent_pid", "priority", "thread_count", "threads", "uid", "state"}) {
        EXPECT_TRUE((*hidden)[field].is_null()) << field << ": " << (*hidden)[field];
    }
    EXPECT_TRUE((*hidden)["start_time"]["ticks"].is_null());
    EXPECT_TRUE((*hidden)["start_time"]["local"].is_null());
    // The readable process from the same snapshot is the counter-check: its known values must come
    // out as numbers, so writing null everywhere would fail.
    const auto init =
        std::find_if(doc.begin(), doc.end(), [](const nlohmann::json& e) { return e["pid"] == 1; });
    ASSERT_NE(init, doc.end());
    EXPECT_EQ((*init)["priority"], 120);
    EXPECT_EQ((*init)["thread_count"], 1);
    EXPECT_EQ((*init)["start_time"]["ticks"], 5);
}
