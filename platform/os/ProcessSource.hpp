// The four system services the process table needs, behind one interface.
// The Linux implementation (linux/LinuxProcessSource) reads /proc; tests use
// FakeProcessSource, which serves buffers they build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korv::os {

enum class FillResult {
    ok,             // the buffer holds a complete snapshot
    bufferTooSmall, // nothing usable was written; offer a larger buffer
    failed,         // no snapshot could be taken; lastError() says why
};

// Result codes of kill(). 0 is success, as the caller expects of a kill service.
enum KillResult : int {
    killSuccess = 0,
    killNotPermitted = 1, // the process belongs to another user (EPERM)
    killAlreadyEnded = 2, // no process has that id any more (ESRCH)
    killIdReused = 3,     // the id now names another process; nothing was signalled
    killInvalidId = 4,    // 0, negative as pid_t, or above pid_max: no system call made
    killFailed = 5,       // any other failure
};

class ProcessSource {
public:
    virtual ~ProcessSource() = default;

    // Fills `buffer` with one snapshot in the layout of StatusBuffer.hpp. The
    // whole span is offered. On bufferTooSmall the buffer holds no partial
    // chain, and the caller asks again with a larger buffer.
    virtual FillResult fillStatusBuffer(std::span<std::byte> buffer) = 0;

    // Copies the full path name of module `handle` of the last snapshot into
    // dest as copyName does (at most len bytes, NUL-terminated when len > 0,
    // no UTF-8 sequence cut in two). False when the handle names no module;
    // dest then holds "".
    virtual bool moduleName(std::uint16_t handle, char* dest, std::size_t len) = 0;

    // The priority recorded for `pid` in the last snapshot. False when the last
    // snapshot has no such process.
    virtual bool priority(std::uint32_t pid, std::uint16_t& prty) = 0;

    // Ends process `pid` alone (SIGTERM on Linux), provided it is still the
    // process the last snapshot recorded under that id.
    virtual KillResult kill(unsigned long pid) = 0;

    // Why the last fillStatusBuffer failed, in plain English.
    virtual std::string lastError() const { return {}; }
};

// Copies name into dest for moduleName: at most len - 1 bytes and the NUL
// (nothing when len is 0), never cutting a UTF-8 sequence in two. Answers the
// bytes copied.
std::size_t copyName(std::string_view name, char* dest, std::size_t len);

// The process-wide default source: Linux /proc at "/proc".
ProcessSource& defaultProcessSource();

// A plain English sentence for a kill result, for messages shown to the user.
const char* killResultText(int result);

} // namespace korv::os
