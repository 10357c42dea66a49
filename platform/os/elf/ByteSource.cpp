/*
 * Reads exact byte ranges from memory or from a descriptor: a request is filled completely or
 * answered with false.
 */
#include "os/elf/ByteSource.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace korv::os::elf {

bool SpanSource::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (!rangeInside(offset, out.size(), bytes_.size())) {
        return false;
    }
    if (!out.empty()) {
        std::memcpy(out.data(), bytes_.data() + offset, out.size());
    }
    return true;
}

bool FdSource::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // An offset that off_t cannot hold is refused here, because the cast for pread would change
    // its value.
    if (!rangeInside(offset, out.size(), size_) ||
        offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    std::size_t done = 0;
    // pread may deliver fewer bytes than asked for, so each round continues behind what has
    // already arrived.
    while (done < out.size()) {
        ssize_t got =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false; // a read error, or the file is shorter than fstat said
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace korv::os::elf
