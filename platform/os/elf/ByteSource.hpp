// Random-access bytes of one file. The parsers of this folder read through
// this interface, so tests and fuzzers hand them a buffer and the resolver
// hands them an open file descriptor; nothing here maps or executes a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korv::os::elf {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // The number of bytes that can be read.
    virtual std::uint64_t size() const = 0;

    // Copies out.size() bytes starting at offset into out. False when the
    // range does not lie wholly inside the source or the read fails.
    virtual bool read(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// Bytes already in memory (tests, fuzzers, small files read whole).
class SpanSource final : public ByteSource {
public:
    explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

// An open file read with pread, so the descriptor's file offset is left alone
// and the caller may share it. `size` is what fstat reported; a file that has
// shrunk since then gives short reads, and read answers false.
class FdSource final : public ByteSource {
public:
    FdSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    int fd_;
    std::uint64_t size_;
};

// True when [offset, offset + length) lies inside [0, total), without overflow.
constexpr bool rangeInside(std::uint64_t offset, std::uint64_t length, std::uint64_t total) {
    return offset <= total && length <= total - offset;
}

// Little- and big-endian loads from a buffer the caller has bounds-checked.
inline std::uint16_t load16(const std::uint8_t* p, bool big) {
    return big ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
               : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}
inline std::uint32_t load32(const std::uint8_t* p, bool big) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= std::uint32_t{p[big ? 3 - i : i]} << (8 * i);
    }
    return v;
}
inline std::uint64_t load64(const std::uint8_t* p, bool big) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        v |= std::uint64_t{p[big ? 7 - i : i]} << (8 * i);
    }
    return v;
}

} // namespace korv::os::elf
