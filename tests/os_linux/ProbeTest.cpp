// The program-file helper: its wire format refuses what does not fit, and the
// client never waits past its deadline for a helper that does not answer,
// breaks the format or cannot be started.
#include "../common/TempDir.hpp"

#include "os/linux/ProbeClient.hpp"
#include "os/linux/ProbeWire.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace probe = korv::os::linux_proc::probe;
using korv::os::linux_proc::ProbeClient;
using korv::os::linux_proc::setProbeProgram;
using Clock = std::chrono::steady_clock;
using Why = korv::os::ModulesUnknown::Why;

probe::Answer sampleAnswer() {
    probe::Answer a;
    a.seq = 7;
    a.ended = true;
    a.unknown.why = Why::rootRefused;
    a.unknown.error = -13;
    a.unknown.limit = 7;
    a.unknown.refusal = {korv::os::MountRefusal::Kind::onMount, "fuse.a\nb"};
    a.unknown.elf = korv::os::elf::ElfError::stringTooLong;
    a.unknown.bound = {korv::os::elf::LoaderBound::Kind::configDirs, 1ULL << 40};
    a.key.file = {
        .dev = 0x803, .ino = 1234, .size = 99, .mtimeSec = 5, .mtimeNsec = 6, .exists = true};
    a.key.root = {.dev = 1, .ino = 2};
    a.libraries = {"/lib/x86_64-linux-gnu/libc.so.6", "", std::string("a\0b", 3)};
    a.exe = "/usr/bin/prog (deleted)";
    return a;
}

TEST(ProbeWire, RequestsAndAnswersComeBackAsTheyWent) {
    const probe::Request q{
        .op = probe::Op::libraries, .seq = 9, .pid = 4242, .startTime = UINT64_MAX - 1};
    const auto back = probe::decodeRequest(probe::encode(q));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->op, q.op);
    EXPECT_EQ(back->seq, q.seq);
    EXPECT_EQ(back->pid, q.pid);
    EXPECT_EQ(back->startTime, q.startTime);

    const probe::Answer a = sampleAnswer();
    const auto got = probe::decodeAnswer(probe::encode(a));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->seq, a.seq);
    EXPECT_EQ(got->ended, a.ended);
    EXPECT_EQ(got->unknown, a.unknown);
    EXPECT_EQ(got->key, a.key);
    EXPECT_EQ(got->libraries, a.libraries);
    EXPECT_EQ(got->exe, a.exe);
}

TEST(ProbeWire, EveryDamagedBodyIsRefusedWhole) {
    const std::string answer = probe::encode(sampleAnswer());
    const std::string request = probe::encode(probe::Request{});
    // Every cut of a valid body is refused, as is a byte too many.
    for (std::size_t n = 0; n < answer.size(); ++n) {
        EXPECT_FALSE(probe::decodeAnswer(answer.substr(0, n))) << n;
    }
    for (std::size_t n = 0; n < request.size(); ++n) {
        EXPECT_FALSE(probe::decodeRequest(request.substr(0, n))) << n;
    }
    EXPECT_FALSE(probe::decodeAnswer(answer + "x"));
    EXPECT_FALSE(probe::decodeRequest(request + "x"));
    // A request is not an answer, and an unknown operation or status is no
    // request or answer.
    EXPECT_FALSE(probe::decodeAnswer(request));
    EXPECT_FALSE(probe::decodeRequest(answer));
    std::string badOp = request;
    badOp[1] = 9;
    EXPECT_FALSE(probe::decodeRequest(badOp));
    // A code the helper never gives, and a flag that is neither 0 nor 1.
    for (const auto why : {Why::silent, Why::unasked, Why::helperMissing, Why::helperBroken}) {
        std::string bad = answer;
        bad[6] = static_cast<char>(why);
        EXPECT_FALSE(probe::decodeAnswer(bad));
    }
    std::string badFlag = answer;
    badFlag[5] = 2;
    EXPECT_FALSE(probe::decodeAnswer(badFlag));
    // A count of names the body cannot hold reserves nothing.
    probe::Answer none;
    std::string huge = probe::encode(none);
    huge.replace(huge.size() - 4, 4, "\xff\xff\xff\x7f");
    EXPECT_FALSE(probe::decodeAnswer(huge));
    // A name longer than what is left.
    probe::Answer one;
    one.unknown.refusal.fsType = "abc";
    std::string longText = probe::encode(one);
    longText[16] = 100;
    EXPECT_FALSE(probe::decodeAnswer(longText));
}

TEST(ProbeWire, FrameLengthsOfNothingOrPastTheBoundAreRefused) {
    struct Case {
        std::uint32_t length;
        bool ok;
    };
    for (const Case c :
         {Case{0, false}, Case{1, true}, Case{static_cast<std::uint32_t>(probe::kMaxFrame), true},
          Case{static_cast<std::uint32_t>(probe::kMaxFrame) + 1, false}, Case{UINT32_MAX, false}}) {
        const std::string f = probe::frame(std::string(1, 'x')).substr(0, 0) +
                              std::string{static_cast<char>(c.length & 0xFF),
                                          static_cast<char>((c.length >> 8) & 0xFF),
                                          static_cast<char>((c.length >> 16) & 0xFF),
                                          static_cast<char>((c.length >> 24) & 0xFF)};
        const auto n = probe::frameLength(reinterpret_cast<const unsigned char*>(f.data()));
        EXPECT_EQ(n.has_value(), c.ok) << c.length;
    }
}

// The real helper, on our own process.
TEST(ProbeClient, TheHelperNamesOurProgramFileAndItsLibraries) {
    ProbeClient client("/proc", {});
    struct ::stat st {};
    ASSERT_EQ(::stat("/proc/self/exe", &st), 0);
    std::string statText;
    {
        std::ifstream in("/proc/self/stat");
        std::getline(in, statText);
    }
    // Field 22, after the name in parentheses.
    std::istringstream rest(statText.substr(statText.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        rest >> field;
    }
    const std::uint64_t start = std::stoull(field);
    const auto self = static_cast<std::uint32_t>(::getpid());

    const ProbeClient::Result id = client.ask(probe::Op::identify, self, start);
    ASSERT_EQ(id.outcome, ProbeClient::Outcome::answered);
    EXPECT_EQ(id.answer.unknown.why, Why::known);
    EXPECT_EQ(id.answer.key.file.dev, st.st_dev);
    EXPECT_EQ(id.answer.key.file.ino, st.st_ino);

    const ProbeClient::Result libs = client.ask(probe::Op::libraries, self, start);
    ASSERT_EQ(libs.outcome, ProbeClient::Outcome::answered);
    EXPECT_EQ(libs.answer.unknown.why, Why::known);
    EXPECT_FALSE(libs.answer.libraries.empty());

    // Another start time is another process.
    const ProbeClient::Result other = client.ask(probe::Op::identify, self, start + 1);
    ASSERT_EQ(other.outcome, ProbeClient::Outcome::answered);
    EXPECT_TRUE(other.answer.ended);
}

// Stand-ins for the helper, as shell scripts that get the socket as
// descriptor 3: one that never answers, one that answers garbage, one that
// ends at once.
class StandInHelper : public ::testing::Test {
protected:
    void use(const std::string& body) {
        const std::filesystem::path script = dir_.write("probe", "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        setProbeProgram(script.string());
    }
    void TearDown() override { setProbeProgram(KORV_PROBE_PATH); }
    korv::test::TempDir dir_{"korv-probe"};
};

TEST_F(StandInHelper, OneThatDoesNotAnswerIsKilledAtTheDeadlineAndReplaced) {
    use("exec sleep 60");
    ProbeClient client("/proc", {});
    client.setDeadline(std::chrono::milliseconds(200));
    const Clock::time_point before = Clock::now();
    const ProbeClient::Result r = client.ask(probe::Op::identify, 1, 1);
    const auto waited = Clock::now() - before;
    EXPECT_EQ(r.outcome, ProbeClient::Outcome::silent);
    // Generous: it tells waiting for ever from the deadline, it times nothing.
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(client.helperPid(), -1);

    // The next question starts another helper, which is then asked.
    const ProbeClient::Result again = client.ask(probe::Op::identify, 1, 1);
    EXPECT_EQ(again.outcome, ProbeClient::Outcome::silent);
}

TEST_F(StandInHelper, OneThatBreaksTheFormatOrEndsIsAFailureNotAnAnswer) {
    for (const char* body : {"printf 'garbage!' >&3; exec sleep 60",
                             "printf '\\377\\377\\377\\377' >&3; exec sleep 60", "exit 0",
                             "exec 3>&-; exec sleep 60"}) {
        SCOPED_TRACE(body);
        use(body);
        ProbeClient client("/proc", {});
        client.setDeadline(std::chrono::milliseconds(2000));
        const ProbeClient::Result r = client.ask(probe::Op::identify, 1, 1);
        EXPECT_EQ(r.outcome, ProbeClient::Outcome::broken);
    }
}

TEST_F(StandInHelper, NoHelperIsAFailureThatSaysSo) {
    setProbeProgram((dir_.path() / "missing").string());
    ProbeClient client("/proc", {});
    const ProbeClient::Result r = client.ask(probe::Op::identify, 1, 1);
    EXPECT_EQ(r.outcome, ProbeClient::Outcome::unstartable);
    EXPECT_EQ(r.error, ENOENT);
}

} // namespace
