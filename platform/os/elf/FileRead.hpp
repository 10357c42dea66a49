// Opens and reads small configuration files whole, with a size limit, without
// blocking on a FIFO or taking a terminal.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korv::os::elf {

enum class ReadStatus { ok, missing, notPermitted, notRegular, tooLarge, failed };

const char* readStatusText(ReadStatus status);

// Reads the regular file at `path` into `out` (at most `limit` bytes), and its
// fstat into *st when st is not null.
ReadStatus readSmallFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out,
                         struct ::stat* st = nullptr);

// Opens `path` for reading and answers the descriptor, which the caller
// closes; st receives its fstat. -1 when it cannot be opened (errno says why),
// -2 when it is not a regular file.
int openRegularFile(const std::string& path, struct ::stat& st);

} // namespace korv::os::elf
