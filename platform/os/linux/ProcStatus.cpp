#include "os/linux/ProcStatus.hpp"

#include <climits>
#include <vector>

namespace korv::os::linux_proc {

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

std::optional<std::uint32_t> parseNsPid(std::string_view file) {
    const auto fields = fieldsOf(file, "NSpid:");
    if (!fields || fields->empty()) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> id;
    for (const std::string_view f : *fields) {
        id = parseDecimal<std::uint32_t>(f);
        // pid_t is a signed int, and 0 is nobody's id.
        if (!id || *id == 0 || *id > static_cast<std::uint32_t>(INT_MAX)) {
            return std::nullopt;
        }
    }
    return id;
}

std::optional<std::uint32_t> parseEffectiveUid(std::string_view file) {
    const auto fields = fieldsOf(file, "Uid:");
    if (!fields || fields->size() < 2) {
        return std::nullopt;
    }
    return parseDecimal<std::uint32_t>((*fields)[1]);
}

std::optional<std::int64_t> parseBootTime(std::string_view file) {
    const auto fields = fieldsOf(file, "btime ");
    if (!fields || fields->size() != 1) {
        return std::nullopt;
    }
    return parseDecimal<std::int64_t>((*fields)[0]);
}

} // namespace korv::os::linux_proc
