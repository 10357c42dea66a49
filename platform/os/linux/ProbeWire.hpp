// What the scan and the program-file helper (korvelin-probe) say to each
// other over their socket: frames of a 4-byte length and a body, every field
// read through a reader that checks it lies inside the body. Neither side
// trusts the other's bytes: a frame that is too long, too short or holds a
// field that does not fit is refused whole.
#pragma once

#include "os/FileKey.hpp"
#include "os/ModulesUnknown.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korv::os::linux_proc {

namespace probe {

// No answer comes near this: at most elf::kMaxNeededEntries names of at most
// PATH_MAX bytes each, and a note.
inline constexpr std::size_t kMaxFrame = 8 * 1024 * 1024;

enum class Op : std::uint8_t {
    beginSnapshot = 1, // no answer: the search directories are listed again when needed
    identify = 2,      // which program file and root a process runs
    libraries = 3,     // the libraries its program file names, resolved in its root
    loaderStamp = 4,   // a number that changes with our own loader configuration
};

struct Request {
    Op op = Op::identify;
    std::uint32_t seq = 0; // echoed in the answer
    std::uint32_t pid = 0;
    std::uint64_t startTime = 0; // stat field (22): the process asked about
};

struct Answer {
    std::uint32_t seq = 0;
    bool ended = false;                 // the process ended, or its id now names another one
    ModulesUnknown unknown;             // what the helper found wrong, known when nothing
    ProgramKey key{};                   // identify, and libraries when listed
    std::vector<std::string> libraries; // libraries
    std::uint64_t stamp = 0;            // loaderStamp
    // identify and libraries, once the program file was found: the exe
    // link's text that the answer rests on, for the asker to compare with
    // its own (the process may have run another program in between).
    std::string exe;
};

// The body of a frame; the caller adds the length in front (frame()).
std::string encode(const Request& r);
std::string encode(const Answer& a);
std::optional<Request> decodeRequest(std::string_view body);
std::optional<Answer> decodeAnswer(std::string_view body);

// body with its 4-byte length in front.
std::string frame(std::string_view body);
// The length a frame's first 4 bytes announce, or nothing past kMaxFrame.
std::optional<std::uint32_t> frameLength(const unsigned char head[4]);

} // namespace probe

} // namespace korv::os::linux_proc
