// Finding the help file: the path search of the original platform's kernel
// (DosSearchPath) and the lookup in the program's installed help directory.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korv::help {

// DosSearchPath control flags.
inline constexpr unsigned long kSearchPath = 0;        // the argument is the path itself
inline constexpr unsigned long kSearchEnvironment = 1; // the argument names an environment variable
inline constexpr unsigned long kSearchCurrentDirectory = 2; // look in the current directory first

// DosSearchPath return codes.
inline constexpr unsigned long kNoError = 0;
inline constexpr unsigned long kErrorFileNotFound = 2;
inline constexpr unsigned long kErrorInvalidParameter = 87;
inline constexpr unsigned long kErrorBufferOverflow = 111;
inline constexpr unsigned long kErrorEnvvarNotFound = 203;

// The directories of a program's installed help, in the order they are
// tried: beside the executable; <prefix>/dirInPrefix for the prefix the
// executable lies in (<prefix>/bin/program), so that a tree installed with
// another prefix than the configured one still finds its help; and
// configuredDir, where the build was configured to install it. The program
// names both (say "share/korvelin" and "/usr/share/korvelin").
std::vector<std::string> installedHelpDirs(const std::string& configuredDir,
                                           const std::string& dirInPrefix);

// The first of dirs that holds a readable regular file called name, joined
// with name.
std::optional<std::string> findHelpIn(const std::vector<std::string>& dirs,
                                      const std::string& name);

// The whole search for a help file, in this order: the current directory, each
// directory of the environment variable pathEnvName (DosSearchPath with
// control flags 3), then installedDirs. Nothing when none holds it.
std::optional<std::string> locateHelpFile(const std::string& name, const char* pathEnvName,
                                          const std::vector<std::string>& installedDirs);

// Where locateHelpFile looks, as a sentence for a user whose help is missing:
// "KORVELIN.HLP was looked for in the current directory (/home/u), in the
// directories of the environment variable HELP (/a, /b) and in /usr/bin,
// /usr/share/korvelin; none of them holds it." An unset or empty variable is
// said to be so.
std::string describeHelpSearch(const std::string& name, const char* pathEnvName,
                               const std::vector<std::string>& installedDirs);

} // namespace korv::help

// Looks for fileName. With kSearchCurrentDirectory, the current directory is
// tried first. Then each directory of pathOrName is tried in order; with
// kSearchEnvironment, pathOrName names the environment variable that holds
// the directories. Directories are separated by ';' or ':'; empty entries are
// skipped. Only readable regular files count. On success result holds the
// full file name, NUL-terminated, and the answer is kNoError; a name that does
// not fit in resultLen bytes gives kErrorBufferOverflow. kErrorFileNotFound
// when no directory holds the file, kErrorEnvvarNotFound when the variable is
// not set and the current directory (if searched) does not hold it either.
unsigned long DosSearchPath(unsigned long flags, const char* pathOrName, const char* fileName,
                            char* result, unsigned long resultLen);
