#include "os/elf/LdConf.hpp"

#include "os/SmallFile.hpp"
#include "os/linux/ProcDir.hpp"
#include "res/Text.hpp"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

namespace korv::os::elf {

namespace {

using text::isBlank;
using text::trim;

// "word" followed by a blank, compared without case as ldconfig does for hwcap.
bool startsWithKeyword(std::string_view line, std::string_view word, bool ignoreCase) {
    if (line.size() <= word.size() || !isBlank(line[word.size()])) {
        return false;
    }
    const std::string_view head = line.substr(0, word.size());
    return ignoreCase ? text::equalsIgnoringCase(head, word) : head == word;
}

// Walks a configuration and its includes. Whatever the files say, each file
// is read at most once (known by its path and by its device and inode), each
// include pattern is expanded at most once, at most kMaxLdConfFiles files are
// read, and at most kMaxLdConfProblems problems are kept: a set of files that
// all include one another costs no more than reading each of them once.

LdConfProblem problemOf(LdConfProblem::Why why, const std::string& file) {
    LdConfProblem p;
    p.why = why;
    p.file = file;
    return p;
}

struct Walker {
    Walker(const FileTree& t, const MayRead& m, std::uint64_t bytes)
        : tree(t), mayRead(m), bytesLeft(std::min(bytes, kMaxLdConfTotalBytes)) {}
    const FileTree& tree;
    const MayRead& mayRead;
    LdConfResult result;
    std::set<std::pair<dev_t, ino_t>> seen;
    std::set<std::string> pathsSeen;
    std::set<std::string> patternsSeen;
    std::set<std::string> dirsSeen;
    std::size_t files = 0;
    bool full = false; // kMaxLdConfFiles were read; nothing more is
    std::uint64_t bytesLeft;

    // A bound was reached: nothing more is read, and the result says so.
    void stop(LoaderBound::Kind kind, std::uint64_t limit) {
        full = true;
        if (!result.bound) {
            result.bound = {kind, limit};
        }
    }

    void problem(LdConfProblem p) {
        if (result.problems.size() < kMaxLdConfProblems) {
            result.problems.push_back(std::move(p));
        } else if (result.problems.size() == kMaxLdConfProblems) {
            result.problems.push_back(problemOf(LdConfProblem::Why::furtherNotListed, {}));
        }
    }

    void addDir(const std::string& dir, const std::string& file, std::size_t line) {
        if (dir.empty() || dir.front() != '/') {
            // ldconfig would take it relative to its own working directory,
            // which says nothing about where a program finds its libraries.
            LdConfProblem p = problemOf(LdConfProblem::Why::relativeDirectory, file);
            p.line = line;
            p.directory = dir;
            problem(std::move(p));
            return;
        }
        if (result.dirs.size() == kMaxLdConfDirs) {
            stop(LoaderBound::Kind::configDirs, kMaxLdConfDirs);
            return;
        }
        if (dirsSeen.insert(dir).second) {
            result.dirs.push_back(dir);
        }
    }

    void readFile(const std::string& path, std::size_t depth) {
        if (full || !pathsSeen.insert(path).second) {
            return; // read already: an include cycle or a repeated include
        }
        if (depth > kMaxLdConfDepth) {
            problem(problemOf(LdConfProblem::Why::nestedTooDeeply, path));
            return;
        }
        if (files == kMaxLdConfFiles) {
            // Said once, since nothing is read after it, and never capped.
            LdConfProblem p = problemOf(LdConfProblem::Why::tooManyFiles, path);
            p.limit = kMaxLdConfFiles;
            result.problems.push_back(std::move(p));
            stop(LoaderBound::Kind::configFiles, kMaxLdConfFiles);
            return;
        }
        if (mayRead && !mayRead(tree, path)) {
            problem(problemOf(LdConfProblem::Why::mayNotAnswer, path));
            return;
        }
        std::vector<std::uint8_t> bytes;
        struct ::stat st {};
        ReadStatus status = readSmallFile(
            tree, path, std::min<std::uint64_t>(kMaxLdConfBytes, bytesLeft), bytes, &st);
        if (status == ReadStatus::tooLarge && bytesLeft < kMaxLdConfBytes) {
            stop(LoaderBound::Kind::configBytes,
                 std::min(kMaxLdConfTotalBytes, bytesLeft + result.bytesRead));
            return;
        }
        if (status != ReadStatus::ok) {
            LdConfProblem p = problemOf(LdConfProblem::Why::unreadable, path);
            p.status = status;
            problem(std::move(p));
            return;
        }
        if (!seen.insert({st.st_dev, st.st_ino}).second) {
            return; // the same file under another name
        }
        ++files;
        bytesLeft -= bytes.size();
        result.bytesRead += bytes.size();
        std::string dir = path.substr(0, path.find_last_of('/') + 1);
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        for (const LdConfLine& line : parseLdConf(text)) {
            if (full) {
                return;
            }
            if (line.kind == LdConfLine::Kind::directory) {
                addDir(line.text, path, line.line);
                continue;
            }
            std::string pattern = line.text.front() == '/' ? line.text : dir + line.text;
            if (!patternsSeen.insert(pattern).second) {
                continue; // its files are read, or being read, already
            }
            for (const std::string& match : globIn(tree, pattern, mayRead)) {
                if (full) {
                    break;
                }
                readFile(match, depth + 1);
            }
        }
    }
};

} // namespace

std::vector<LdConfLine> parseLdConf(std::string_view text) {
    std::vector<LdConfLine> lines;
    std::size_t number = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;

        line = trim(line.substr(0, line.find('#')));
        if (line.empty()) {
            continue;
        }
        if (startsWithKeyword(line, "include", false)) {
            std::string_view rest = line.substr(8);
            while (!rest.empty()) {
                while (!rest.empty() && isBlank(rest.front())) {
                    rest.remove_prefix(1);
                }
                std::size_t len = 0;
                while (len < rest.size() && !isBlank(rest[len])) {
                    ++len;
                }
                if (len > 0) {
                    lines.push_back(
                        {LdConfLine::Kind::include, std::string(rest.substr(0, len)), number});
                }
                rest.remove_prefix(len);
            }
            continue;
        }
        if (startsWithKeyword(line, "hwcap", true)) {
            continue; // hardware-capability lines have been ignored by ldconfig for years
        }
        // Old configuration files may give a library type: "/usr/lib/libc5=libc5".
        line = trim(line.substr(0, line.find('=')));
        while (line.size() > 1 && line.back() == '/') {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            lines.push_back({LdConfLine::Kind::directory, std::string(line), number});
        }
    }
    return lines;
}

LdConfResult readLdConf(const std::string& path, const FileTree& tree, const MayRead& mayRead,
                        std::uint64_t byteBound) {
    Walker walker(tree, mayRead, byteBound);
    walker.readFile(path, 0);
    return std::move(walker.result);
}

std::vector<std::string> globIn(const FileTree& tree, const std::string& pattern,
                                const MayRead& mayRead) {
    const auto refused = [&](const std::string& p) { return mayRead && !mayRead(tree, p); };
    // At most this many names are kept for one pattern: far more than any
    // loader configuration has, and few enough that a directory of millions
    // of entries costs no memory to speak of.
    constexpr std::size_t kMaxMatches = 4096;
    std::vector<std::string> paths{""};
    std::string_view rest(pattern);
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == '/') {
            rest.remove_prefix(1);
        }
        const std::string_view part = rest.substr(0, rest.find('/'));
        rest.remove_prefix(part.size());
        if (part.empty()) {
            break;
        }
        std::vector<std::string> next;
        if (part.find_first_of("*?[\\") == std::string_view::npos) {
            for (std::string& p : paths) {
                next.push_back(p + "/" + std::string(part));
            }
        } else {
            const std::string wanted(part);
            for (const std::string& dir : paths) {
                if (refused(dir.empty() ? "/" : dir)) {
                    continue;
                }
                const Fd fd(
                    tree.open(dir.empty() ? "/" : dir, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
                if (fd.get() < 0) {
                    continue;
                }
                std::vector<std::string> names;
                std::size_t listed = 0;
                linux_proc::forEachEntry<32768>(fd.get(), [&](const char* name) {
                    if (++listed > kMaxGlobListedNames) {
                        return false;
                    }
                    // Without GLOB_PERIOD a wildcard does not match a leading
                    // dot, and "." and ".." are never listed.
                    if (names.size() < kMaxMatches && std::string_view(name) != "." &&
                        std::string_view(name) != ".." &&
                        ::fnmatch(wanted.c_str(), name, FNM_PERIOD) == 0) {
                        names.emplace_back(name);
                    }
                    return true;
                });
                std::sort(names.begin(), names.end());
                for (const std::string& n : names) {
                    if (next.size() < kMaxMatches) {
                        next.push_back(dir + "/" + n);
                    }
                }
            }
        }
        paths = std::move(next);
        if (paths.empty()) {
            return paths;
        }
    }
    // glob(3) gives only names that exist.
    std::vector<std::string> out;
    for (std::string& p : paths) {
        struct ::stat st {};
        if (!p.empty() && !refused(p) && tree.stat(p, st)) {
            out.push_back(std::move(p));
        }
    }
    return out;
}

} // namespace korv::os::elf
