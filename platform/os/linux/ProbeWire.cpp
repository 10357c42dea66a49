/*
 * Turns requests and answers into frame bodies and back, and writes and checks the length in front
 * of them. Fields carry no tags, so each encode and its decoder must name the same fields in the
 * same order and widths; a change to one needs the same change in the other. The decoders read
 * straight through and judge at the end, relying on Reader to remember the first field that did
 * not fit.
 */
#include "os/linux/ProbeWire.hpp"

#include <cstring>

namespace korv::os::linux_proc::probe {

namespace {

// Little-endian, whatever the machine: both ends are this program, but a
// fixed order keeps the format one thing to read.
class Writer {
public:
    void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void u32(std::uint32_t v) {
        // Lowest byte first: 0x01020304 goes out as 04 03 02 01.
        for (int i = 0; i < 4; ++i) {
            out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    // The length goes in front and no terminator follows, so a text may be empty or hold NUL
    // bytes.
    void text(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        out_.append(s);
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// A failure sticks: after the first field that does not fit, every later read gives 0 or an empty
// text and consumes nothing. Values read are therefore meaningless until ok() or atEnd() has been
// asked.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return ok_ && in_.empty(); }
    std::uint8_t u8() {
        if (!need(1)) {
            return 0;
        }
        const auto v = static_cast<unsigned char>(in_.front());
        in_.remove_prefix(1);
        return v;
    }
    std::uint32_t u32() {
        if (!need(4)) {
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            // By way of unsigned char, since where char is signed a byte such as 0xF0 would be
            // sign-extended and spill into the higher bits.
            v |= std::uint32_t{static_cast<unsigned char>(in_[static_cast<std::size_t>(i)])}
                 << (8 * i);
        }
        in_.remove_prefix(4);
        return v;
    }
    std::uint64_t u64() {
        // A statement of its own, because the operands of | may be evaluated in either order and
        // the low half has to be read first.
        const std::uint64_t low = u32();
        return low | (std::uint64_t{u32()} << 32);
    }
    std::string text() {
        const std::uint32_t n = u32();
        // Checked before the copy, so a huge announced length allocates nothing. If the length
        // itself was missing, n is 0 and need still fails, as ok_ is already false.
        if (!need(n)) {
            return {};
        }
        std::string s(in_.substr(0, n));
        in_.remove_prefix(n);
        return s;
    }

private:
    bool need(std::size_t n) {
        if (!ok_ || in_.size() < n) {
            ok_ = false;
            return false;
        }
        return true;
    }
    std::string_view in_;
    bool ok_ = true;
};

// A frame kind in front of every body, so that a request is never read as an
// answer.
constexpr std::uint8_t kRequestKind = 0x51;
constexpr std::uint8_t kAnswerKind = 0x41;

} // namespace

std::string encode(const Request& r) {
    Writer w;
    w.u8(kRequestKind);
    w.u8(static_cast<std::uint8_t>(r.op));
    w.u32(r.seq);
    w.u32(r.pid);
    w.u64(r.startTime);
    return w.take();
}

std::optional<Request> decodeRequest(std::string_view body) {
    Reader r(body);
    // An empty body ends here too: u8 then gives 0, which is not the kind.
    if (r.u8() != kRequestKind) {
        return std::nullopt;
    }
    Request q;
    const std::uint8_t op = r.u8();
    q.seq = r.u32();
    q.pid = r.u32();
    q.startTime = r.u64();
    // A request is exactly 18 bytes (1 + 1 + 4 + 4 + 8); atEnd refuses a shorter body and one with
    // bytes left over. The op is compared as a number before the cast, so 0 and 5 never become an
    // Op.
    if (!r.atEnd() || op < static_cast<std::uint8_t>(Op::beginSnapshot) ||
        op > static_cast<std::uint8_t>(Op::loaderStamp)) {
        return std::nullopt;
    }
    q.op = static_cast<Op>(op);
    return q;
}

// Writes every field whatever was asked, those that do not apply with the values they hold, so one
// layout serves all answers.
std::string encode(const Answer& a) {
    Writer w;
    w.u8(kAnswerKind);
    w.u32(a.seq);
    w.u8(a.ended ? 1 : 0);
    const ModulesUnknown& u = a.unknown;
    w.u8(static_cast<std::uint8_t>(u.why));
    w.u32(static_cast<std::uint32_t>(u.error));
    w.u32(u.limit);
    w.u8(static_cast<std::uint8_t>(u.refusal.kind));
    w.text(u.refusal.fsType);
    w.u8(static_cast<std::uint8_t>(u.elf));
    w.text(u.said);
    w.u8(static_cast<std::uint8_t>(u.bound.kind));
    w.u64(u.bound.limit);
    w.u64(static_cast<std::uint64_t>(a.key.file.dev));
    w.u64(static_cast<std::uint64_t>(a.key.file.ino));
    w.u64(static_cast<std::uint64_t>(a.key.file.size));
    w.u64(static_cast<std::uint64_t>(a.key.file.mtimeSec));
    w.u64(static_cast<std::uint64_t>(a.key.file.mtimeNsec));
    w.u8(a.key.file.exists ? 1 : 0);
    w.u64(static_cast<std::uint64_t>(a.key.root.dev));
    w.u64(static_cast<std::uint64_t>(a.key.root.ino));
    w.u64(a.stamp);
    w.text(a.exe);
    w.u32(static_cast<std::uint32_t>(a.libraries.size()));
    for (const std::string& lib : a.libraries) {
        w.text(lib);
    }
    return w.take();
}

std::optional<Answer> decodeAnswer(std::string_view body) {
    Reader r(body);
    if (r.u8() != kAnswerKind) {
        return std::nullopt;
    }
    Answer a;
    a.seq = r.u32();
    const std::uint8_t ended = r.u8();
    ModulesUnknown& u = a.unknown;
    const std::uint8_t why = r.u8();
    // Back through int32_t, so that a negative value survives the trip: -1 travels as 0xFFFFFFFF.
    u.error = static_cast<int>(static_cast<std::int32_t>(r.u32()));
    u.limit = r.u32();
    const std::uint8_t refusal = r.u8();
    u.refusal.fsType = r.text();
    const std::uint8_t elf = r.u8();
    u.said = r.text();
    const std::uint8_t bound = r.u8();
    u.bound.limit = r.u64();
    a.key.file.dev = static_cast<dev_t>(r.u64());
    a.key.file.ino = static_cast<ino_t>(r.u64());
    a.key.file.size = static_cast<off_t>(r.u64());
    a.key.file.mtimeSec = static_cast<time_t>(r.u64());
    a.key.file.mtimeNsec = static_cast<long>(r.u64());
    const std::uint8_t exists = r.u8();
    a.key.root.dev = static_cast<dev_t>(r.u64());
    a.key.root.ino = static_cast<ino_t>(r.u64());
    a.stamp = r.u64();
    a.exe = r.text();
    const std::uint32_t count = r.u32();
    // Each name costs at least its 4-byte length: a count the body cannot
    // hold is refused before anything is reserved for it.
    if (!r.ok() || count > body.size() / 4) {
        return std::nullopt;
    }
    a.libraries.reserve(count);
    // Stops at the first name that does not fit; the shortened list is then refused by atEnd
    // below.
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
        a.libraries.push_back(r.text());
    }
    // Only codes that exist, and none of those the scan gives itself
    // (silent, unasked, the helper's failures): they never come over the
    // socket.
    using Why = ModulesUnknown::Why;
    // Each bound is the highest code accepted, so a code numbered above it is refused until the
    // bound here is moved.
    if (!r.atEnd() || ended > 1 || exists > 1 || why > static_cast<std::uint8_t>(Why::partial) ||
        refusal > static_cast<std::uint8_t>(MountRefusal::Kind::noDirectory) ||
        elf > static_cast<std::uint8_t>(elf::ElfError::notOpenRegular) ||
        bound > static_cast<std::uint8_t>(elf::LoaderBound::Kind::configDirs)) {
        return std::nullopt;
    }
    a.ended = ended != 0;
    a.key.file.exists = exists != 0;
    u.why = static_cast<Why>(why);
    u.refusal.kind = static_cast<MountRefusal::Kind>(refusal);
    u.elf = static_cast<elf::ElfError>(elf);
    u.bound.kind = static_cast<elf::LoaderBound::Kind>(bound);
    return a;
}

std::string frame(std::string_view body) {
    std::string out;
    out.reserve(4 + body.size());
    // Counts the body alone, not these 4 bytes: an 18-byte request becomes 22 bytes beginning 12
    // 00 00 00 in hex.
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    }
    out.append(body);
    return out;
}

std::optional<std::uint32_t> frameLength(const unsigned char head[4]) {
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) {
        n |= std::uint32_t{head[i]} << (8 * i);
    }
    // Zero is refused because every body has at least its kind byte. The upper limit is inclusive,
    // and it holds before the server sizes its buffer by this number.
    if (n == 0 || n > kMaxFrame) {
        return std::nullopt;
    }
    return n;
}

} // namespace korv::os::linux_proc::probe
