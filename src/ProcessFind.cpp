#include "ProcessFind.hpp"

#include "ProcessDetails.hpp"
#include "ProcessInfo.hpp"
#include "res/Text.hpp"
#include "res/TextCodec.hpp"

namespace {

// How the process source marks names that are not program paths.
constexpr const char* kChosenMark = "~ ";
constexpr const char* kDefunctSuffix = " <defunct>";

} // namespace

std::string_view ProgramPath(std::string_view displayName) {
    const std::size_t start = displayName.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string_view() : displayName.substr(start);
}

std::string_view TypeAheadName(std::string_view path) {
    if (!path.empty() && path.front() == '[') {
        // "[name]": a kernel thread, whose name may itself hold '/'
        // ("kworker/0:1").
        const std::size_t close = path.rfind(']');
        return close == std::string_view::npos ? path.substr(1) : path.substr(1, close - 1);
    }
    if (path.starts_with(kChosenMark)) {
        // A name the process chose ("~ name", a zombie "~ name <defunct>"):
        // the part after the mark, up to the last '/' of a path it gave.
        path.remove_prefix(std::string_view(kChosenMark).size());
        if (path.ends_with(kDefunctSuffix)) {
            path.remove_suffix(std::string_view(kDefunctSuffix).size());
        }
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool FindMatches(PI_Object& table, int index, std::string_view text) {
    const auto id = korv::text::parseDecimal(text, UINT32_MAX);
    if (id && *id == table.ProcId(index)) {
        return true;
    }
    // The path part of the name: a search over every entry builds no
    // display name with its blanks.
    if (korv::text::containsIgnoringCase(ProgramPath(table.ProcPath(index)), text)) {
        return true;
    }
    // A number is an id, never part of a unit's name ("user-1000.slice").
    if (id) {
        return false;
    }
    // Read for this entry only now that a search needs it; names escaped as
    // the tip shows them.
    const korv::os::ProcessOrigin origin = ProcOrigin(table, index);
    const auto matches = [&](const std::string& raw) {
        std::string shown;
        korv::text::appendEscaped(shown, raw);
        return korv::text::containsIgnoringCase(shown, text);
    };
    return (origin.service && matches(korv::os::serviceText(*origin.service))) ||
           (origin.container &&
            (matches(korv::os::containerText(*origin.container)) || matches(origin.container->id)));
}

int FindFrom(PI_Object& table, int after, std::string_view text) {
    const int n = table.GetNumber();
    if (n <= 0) {
        return -1;
    }
    const int first = after < 0 || after >= n ? 0 : after + 1;
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        if (FindMatches(table, i, text)) {
            return i;
        }
    }
    return -1;
}

int TypeAheadFrom(const PI_Object& table, int from, std::string_view prefix) {
    const int n = table.GetNumber();
    if (n <= 0 || prefix.empty()) {
        return -1;
    }
    const int first = from < 0 || from >= n ? 0 : from;
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        if (korv::text::startsWithIgnoringCase(TypeAheadName(ProgramPath(table.ProcPath(i))),
                                               prefix)) {
            return i;
        }
    }
    return -1;
}

const std::string& TypeAhead::type(std::string_view key, std::uint64_t nowMs) {
    if (prefix_.empty() || nowMs - lastMs_ > kPauseMs || nowMs < lastMs_) {
        prefix_.clear();
    }
    prefix_.append(key);
    lastMs_ = nowMs;
    return prefix_;
}
