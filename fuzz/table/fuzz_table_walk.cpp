// The tree walk and every accessor over snapshots laid out as the /proc source
// lays them out: any ids and parent ids (repeats, cycles, parents after
// children), any thread counts, any module names and module records. Then the
// same over what another machine hands over (os/remote/SnapshotWire.hpp): the
// input itself when it begins as a stream does, else the stream of that
// snapshot with bytes of the input laid over it, so that the checks before the
// walk see streams that are nearly right.
#include "ProcessDetails.hpp"
#include "ProcessInfo.hpp"

#include "os/fake/FakeProcessSource.hpp"
#include "os/remote/RemoteProcessSource.hpp"
#include "os/remote/SnapshotWire.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kNames[] = {"/sbin/init",
                              "/bin/sh",
                              "",
                              "[kthreadd]",
                              "/usr/bin/a b (c)",
                              "/x\\012y",
                              "/lib/libc.so.6",
                              "/very/long/name/that/repeats"};

void walk(PI_Object& table) {
    for (int e = 0; e < table.GetNumber(); ++e) {
        const std::vector<std::string> lines = ProcDetailLines(table, e);
        if (lines.size() < 12) {
            std::abort();
        }
        table.ThreadInfo(e, -1);
        table.ThreadInfo(e, 1 << 30);
        table.ModuleName(e, 70000);
        ProcOrigin(table, e);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korv::os::FakeProcessSource src;
    std::size_t i = 0;
    const auto byte = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    int processes = 0;
    while (i + 6 <= size && processes < 2000) {
        const std::uint8_t kind = byte();
        if (kind % 8 == 7) { // a module record
            std::string name = kNames[byte() % 8];
            std::vector<std::string> libs;
            for (int n = byte() % 4; n > 0; --n) {
                libs.emplace_back(kNames[byte() % 8]);
            }
            src.addModule(name, libs);
            continue;
        }
        korv::os::FakeProcessSource::Process p;
        // Small ids so that parents, repeats and cycles are common; the high
        // bit of `kind` spreads some over the whole 32-bit range.
        const std::uint32_t spread = (kind & 0x80) ? 0x10000u * byte() : 0;
        p.pid = spread + byte() % 64;
        p.parentPid = spread + byte() % 64;
        p.module = kNames[byte() % 8];
        if (kind & 0x40) {
            p.priority = static_cast<std::uint16_t>(byte());
        }
        for (int t = byte() % 5; t > 0; --t) {
            p.threads.push_back({static_cast<std::uint32_t>(t), p.pid + t, 120});
        }
        src.addProcess(p);
        ++processes;
    }
    PI_Object table(src);
    table.Refresh();
    // Every record is listed at most three times: once in the first pass,
    // once before or at its turn in the second, once after it.
    if (table.GetNumber() > 3 * processes) {
        std::abort();
    }
    walk(table);

    std::string stream(reinterpret_cast<const char*>(data), size);
    if (size < sizeof korv::os::wire::kMagic ||
        std::memcmp(data, korv::os::wire::kMagic, sizeof korv::os::wire::kMagic) != 0) {
        stream = korv::os::wire::encodeSnapshot(src, table.StatusBuffer());
        // Four bytes of the input at a place the first four choose.
        std::uint32_t at = 0;
        std::memcpy(&at, data, std::min<std::size_t>(size, sizeof at));
        for (std::size_t k = 4; k < 8 && k < size && !stream.empty(); ++k) {
            stream[(at + k) % stream.size()] = static_cast<char>(data[k]);
        }
    }
    korv::os::RemoteProcessSource remote(korv::os::remote::SshCommand("fuzz", "/nonexistent"));
    if (remote.takeStream(std::as_bytes(std::span(stream.data(), stream.size()))) ==
        korv::os::FillResult::ok) {
        PI_Object far(remote);
        far.Refresh();
        walk(far);
    }
    return 0;
}
