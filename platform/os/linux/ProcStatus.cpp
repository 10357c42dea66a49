#include "os/linux/ProcStatus.hpp"

#include "res/Text.hpp"

#include <climits>
#include <system_error>
#include <vector>

namespace korv::os::linux_proc {

using korv::text::parseDecimal;

namespace {

// The fields after `key` on the first line that starts with it, split at
// blanks and tabs; nothing when no line starts with key.
std::optional<std::vector<std::string_view>> fieldsOf(std::string_view file, std::string_view key) {
    std::size_t at = 0;
    while (file.substr(at, key.size()) != key) {
        at = file.find('\n', at);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        ++at;
    }
    std::string_view line = file.substr(at + key.size());
    line = line.substr(0, line.find('\n'));
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(start);
        const std::size_t end = line.find_first_of(" \t");
        fields.push_back(line.substr(0, end));
        line = end == std::string_view::npos ? std::string_view() : line.substr(end);
    }
}

} // namespace

std::size_t nsPidLevels(std::string_view file) {
    const auto fields = fieldsOf(file, "NSpid:");
    return fields ? fields->size() : 0;
}

std::optional<std::uint32_t> parseNsPid(std::string_view file) {
    const auto fields = fieldsOf(file, "NSpid:");
    if (!fields || fields->empty()) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> id;
    for (const std::string_view f : *fields) {
        // pid_t is a signed int, and 0 is nobody's id.
        const auto v = parseDecimal(f, INT_MAX);
        if (!v || *v == 0) {
            return std::nullopt;
        }
        id = static_cast<std::uint32_t>(*v);
    }
    return id;
}

namespace {

// A signal mask line ("SigIgn:", "SigCgt:"): 16 hexadecimal digits.
std::optional<std::uint64_t> parseMask(std::string_view file, std::string_view key) {
    const auto fields = fieldsOf(file, key);
    if (!fields || fields->size() != 1 || (*fields)[0].empty()) {
        return std::nullopt;
    }
    return text::parseNumber<std::uint64_t>((*fields)[0], 16);
}

} // namespace

TermFate sigtermFate(std::string_view file, std::uint32_t pidInView) {
    constexpr std::uint64_t kSigterm = std::uint64_t{1} << (15 - 1); // the bit of signal 15
    // A process that ignores SIGTERM (SigIgn) was still asked to end; the
    // force end is the answer to that, and it is the user's choice.
    const std::optional<std::uint64_t> caught = parseMask(file, "SigCgt:");
    if (!caught) {
        return TermFate::unknown;
    }
    // Signals to the first process of a pid namespace are dropped unless it
    // handles them, whoever sends them (pid_namespaces(7)); SIGKILL from an
    // ancestor namespace is the exception, and we never send it.
    if (parseNsPid(file).value_or(pidInView) == 1 && (*caught & kSigterm) == 0) {
        return TermFate::droppedAsInit;
    }
    return TermFate::delivered;
}

std::optional<std::uint32_t> parseEffectiveUid(std::string_view file) {
    const auto fields = fieldsOf(file, "Uid:");
    if (!fields || fields->size() < 2) {
        return std::nullopt;
    }
    const auto v = parseDecimal((*fields)[1], UINT32_MAX);
    return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
}

std::optional<std::int64_t> parseBootTime(std::string_view file) {
    const auto fields = fieldsOf(file, "btime ");
    if (!fields || fields->size() != 1) {
        return std::nullopt;
    }
    const auto v = parseDecimal((*fields)[0], INT64_MAX);
    return v ? std::optional<std::int64_t>(static_cast<std::int64_t>(*v)) : std::nullopt;
}

} // namespace korv::os::linux_proc
