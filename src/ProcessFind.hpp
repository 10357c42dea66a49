// Finding a line of the process list: by a text typed into Find, and by the
// first letters of a program's file name typed into the list (type-ahead).
// Pure functions over the process table, so that the search order, the
// wrap-around and the timing of type-ahead are tested without any window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class PI_Object;

// A display name without its indentation: the program path.
std::string_view ProgramPath(std::string_view displayName);

// The part of a program path that type-ahead matches: after the last '/'; the
// name inside the brackets of a kernel thread ("[kworker/0:1]" gives
// "kworker/0:1"); for a name the process chose, marked "~ ", the name without
// the mark ("~ sh <defunct>" gives "sh").
std::string_view TypeAheadName(std::string_view path);

// Whether entry `index` is a match for Find: its program path contains the
// text without regard to case, or the text is a decimal number equal to its
// process id, or, for a text that is not a decimal number, the name of the
// service or the container the process runs in contains it (read from the
// table's source now, for this entry alone).
bool FindMatches(PI_Object& table, int index, std::string_view text);

// The first entry after `after` (-1: from the top) that matches, going round
// to the top after the last entry; -1 when none does.
int FindFrom(PI_Object& table, int after, std::string_view text);

// The first entry from `from` on (going round) whose program file name starts
// with `prefix`, without regard to case; -1 when none.
int TypeAheadFrom(const PI_Object& table, int from, std::string_view prefix);

// The letters typed so far: a pause longer than kPauseMs starts a new prefix.
class TypeAhead {
public:
    static constexpr std::uint64_t kPauseMs = 1000;
    // Adds the UTF-8 text of one key typed at `nowMs` and answers the prefix.
    const std::string& type(std::string_view key, std::uint64_t nowMs);
    void reset() { prefix_.clear(); }

private:
    std::string prefix_;
    std::uint64_t lastMs_ = 0;
};
