/*
 * Finds a help file by name and, when that fails, words a message telling where it was sought.
 * locateHelpFile first runs DosSearchPath over the current directory and the directories of an
 * environment variable, then tries the installed directories its caller passes in. Both stages
 * accept a candidate by the same test, a readable regular file, and answer an absolute name.
 * Nothing is cached: the environment and the current directory are read anew on each call.
 */
#include "ui/help/HelpSearch.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool isReadableFile(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file passes, while a directory or a FIFO
    // of that name does not.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), R_OK) == 0;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') {
        return dir + name;
    }
    return dir + "/" + name;
}

// A full file name: relative directories are taken from the current one.
std::string absoluteName(const std::string& path) {
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    // Folds "." and ".." by text alone, without resolving links; if the current directory cannot
    // be had, the path comes back as given.
    return ec ? path : full.lexically_normal().string();
}

// The directories of a path list, separated by ';' or ':'.
std::vector<std::string> splitPathList(const std::string& list) {
    std::vector<std::string> dirs;
    std::size_t start = 0;
    // With <= an empty last entry is kept: "a;b:" gives "a", "b" and "", and an empty list gives
    // one empty entry. findHelpIn skips those.
    while (start <= list.size()) {
        const std::size_t sep = list.find_first_of(";:", start);
        const std::size_t end = sep == std::string::npos ? list.size() : sep;
        dirs.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return dirs;
}

} // namespace

unsigned long DosSearchPath(unsigned long flags, const char* pathOrName, const char* fileName,
                            char* result, unsigned long resultLen) {
    using namespace korv::help;
    if (fileName == nullptr || *fileName == '\0' || result == nullptr || resultLen == 0 ||
        (flags & ~(kSearchEnvironment | kSearchCurrentDirectory | 4ul)) != 0) {
        // Flag 4 (ignore network errors) means nothing here and is accepted.
        return kErrorInvalidParameter;
    }
    result[0] = '\0';
    const std::string name = fileName;

    std::optional<std::string> found;
    if ((flags & kSearchCurrentDirectory) && isReadableFile(name)) {
        found = absoluteName(name);
    }
    bool envMissing = false;
    if (!found) {
        const char* path = pathOrName;
        // Without kSearchEnvironment, pathOrName is itself the directory list rather than a
        // variable's name.
        if ((flags & kSearchEnvironment) && pathOrName != nullptr) {
            path = std::getenv(pathOrName);
            envMissing = path == nullptr;
        }
        found = findHelpIn(splitPathList(path ? path : ""), name);
    }
    if (!found) {
        // An unset variable is reported only here, so a file found in the current directory hides
        // it.
        return envMissing ? kErrorEnvvarNotFound : kErrorFileNotFound;
    }
    // The terminating NUL needs room too: a name of 9 characters takes a buffer of 10. On overflow
    // result stays the empty string set above.
    if (found->size() + 1 > resultLen) {
        return kErrorBufferOverflow;
    }
    std::memcpy(result, found->c_str(), found->size() + 1);
    return kNoError;
}

namespace korv::help {

std::vector<std::string> installedHelpDirs(const std::string& configuredDir,
                                           const std::string& dirInPrefix) {
    std::vector<std::string> dirs;
    std::error_code ec;
    // The link gives the program's real place however it was started: /opt/x/bin/prog yields
    // /opt/x/bin, then dirInPrefix below /opt/x. If it cannot be read, configuredDir alone
    // remains.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) {
        const fs::path exeDir = exe.parent_path();
        dirs.push_back(exeDir.string());
        if (exeDir.has_parent_path()) {
            dirs.push_back((exeDir.parent_path() / dirInPrefix).string());
        }
    }
    if (std::find(dirs.begin(), dirs.end(), configuredDir) == dirs.end()) {
        dirs.push_back(configuredDir);
    }
    return dirs;
}

std::optional<std::string> findHelpIn(const std::vector<std::string>& dirs,
                                      const std::string& name) {
    for (const std::string& dir : dirs) {
        // An empty entry names no directory; it is not taken for the current one.
        if (dir.empty()) {
            continue;
        }
        const std::string path = join(dir, name);
        if (isReadableFile(path)) {
            return absoluteName(path);
        }
    }
    return std::nullopt;
}

std::optional<std::string> locateHelpFile(const std::string& name, const char* pathEnvName,
                                          const std::vector<std::string>& installedDirs) {
    // 4096 is PATH_MAX on Linux: no full file name the kernel accepts is longer.
    char found[4096];
    // Any other answer, an overflow or a refused empty name included, falls through to the
    // installed directories.
    if (DosSearchPath(kSearchEnvironment | kSearchCurrentDirectory, pathEnvName, name.c_str(),
                      found, sizeof found) == kNoError) {
        return std::string(found);
    }
    return findHelpIn(installedDirs, name);
}

// Searches nothing itself: its closing words hold only after locateHelpFile has failed with the
// same arguments.
std::string describeHelpSearch(const std::string& name, const char* pathEnvName,
                               const std::vector<std::string>& installedDirs) {
    auto list = [](const std::vector<std::string>& dirs) {
        std::string out;
        for (const std::string& d : dirs) {
            if (!d.empty()) {
                out += (out.empty() ? "" : ", ") + d;
            }
        }
        return out;
    };
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    std::string text = name + " was looked for in the current directory (" +
                       (ec ? std::string("unknown") : cwd.string()) + ")";
    const std::string var = pathEnvName ? pathEnvName : "";
    // A null or empty variable name counts as not set, and getenv is not called for it.
    const char* value = var.empty() ? nullptr : std::getenv(var.c_str());
    std::string helpDirs = value ? list(splitPathList(value)) : "";
    if (value == nullptr) {
        helpDirs = "not set";
    } else if (helpDirs.empty()) {
        helpDirs = "empty";
    }
    text += ", in the directories of the environment variable " + var + " (" + helpDirs + ")";
    if (const std::string installed = list(installedDirs); !installed.empty()) {
        text += " and in " + installed;
    }
    return text + "; none of them holds it.";
}

} // namespace korv::help
