// Reads /etc/ld.so.conf, the list of directories ldconfig puts in the library
// cache: one directory a line, '#' starts a comment, "include PATTERN..." reads
// further files (glob patterns, relative ones taken from the including file's
// directory), "hwcap" lines are obsolete and ignored.
#pragma once

#include "os/ElfError.hpp"
#include "os/FileTree.hpp"
#include "os/SmallFile.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korv::os::elf {

inline constexpr std::size_t kMaxLdConfBytes = 1 << 20; // per file
inline constexpr std::size_t kMaxLdConfFiles = 256;
inline constexpr std::size_t kMaxLdConfDepth = 16;
inline constexpr std::size_t kMaxLdConfProblems = 32; // kept; one more line says there were more
// All files of one configuration together: anyone may make a root of their
// own (a user namespace allows chroot) with a configuration of 256 files of a
// megabyte each, and a distribution's whole configuration is a few hundred
// bytes.
inline constexpr std::uint64_t kMaxLdConfTotalBytes = 4 << 20;
// Directories kept from one configuration; the loader would search each for
// every library a program names.
inline constexpr std::size_t kMaxLdConfDirs = 4096;
// Names read from one directory while an include pattern is expanded.
inline constexpr std::size_t kMaxGlobListedNames = 1 << 16;

struct LdConfLine {
    enum class Kind { directory, include };
    Kind kind = Kind::directory;
    std::string text;     // the directory, or one include pattern
    std::size_t line = 0; // 1-based, for messages
};

// Parses the text of one configuration file. Directories keep their spelling
// except that trailing slashes and an old-style "=libc5" type suffix are cut;
// an include line gives one LdConfLine per pattern.
std::vector<LdConfLine> parseLdConf(std::string_view text);

// Why a file or a line of the configuration was skipped; the program words
// it (korv::messages::ldConfProblem).
struct LdConfProblem {
    enum class Why {
        relativeDirectory, // `line` of `file` names `directory`, which is not absolute
        nestedTooDeeply,   // `file` is included too deep down
        tooManyFiles,      // `file` is past the first `limit` files; nothing more is read
        mayNotAnswer,      // `file` lies on a file system that may not answer
        unreadable,        // `file` could not be read: `status`
        furtherNotListed,  // more problems than kMaxLdConfProblems
    };
    Why why = Why::unreadable;
    std::string file;
    std::size_t line = 0;
    std::string directory;
    ReadStatus status = ReadStatus::failed;
    std::size_t limit = 0;
};

struct LdConfResult {
    std::vector<std::string> dirs;       // absolute directories in order, each once
    std::vector<LdConfProblem> problems; // one per file or line skipped
    std::uint64_t bytesRead = 0;         // of all files read
    // Set when a bound (files, bytes, directories) left some of it unread.
    LoaderBound bound;
};

// Reads the file at `path` and everything it includes. A file that is included
// again (a cycle, or the same file twice) is read only the first time, an
// include pattern met again is not expanded again, and past kMaxLdConfFiles
// files nothing more is read; problems are capped at kMaxLdConfProblems.
// Names, those of included files and the directories their patterns search
// included, are names of `tree` (a process's own root: os/FileTree.hpp).
// `mayRead`, when given, is asked before a file is read or a directory
// listed; what it refuses is passed over as a problem.
// At most `byteBound` bytes are read in all (kMaxLdConfTotalBytes at most)
// and kMaxLdConfDirs directories kept.
LdConfResult readLdConf(const std::string& path, const FileTree& tree = FileTree{},
                        const MayRead& mayRead = {},
                        std::uint64_t byteBound = kMaxLdConfTotalBytes);

// The names of `tree` that the glob(7) pattern `pattern` (absolute) matches,
// in byte order, as glob(3) without flags would give them in the C locale;
// each directory on the way is listed through the tree, so that a pattern of
// another process's configuration is expanded inside its root.
// A directory or name that `mayRead` refuses is passed over.
std::vector<std::string> globIn(const FileTree& tree, const std::string& pattern,
                                const MayRead& mayRead = {});

} // namespace korv::os::elf
