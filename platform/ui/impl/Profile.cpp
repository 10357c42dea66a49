/*
 * Looks up values in a small text file of [application] sections and key=value lines. Each lookup
 * reads the whole file through readProfile and scans it with findInText, so nothing is cached and
 * a change to the file is seen by the next call. elementWithKey reports an unreadable file or an
 * absent key as IAccessError, while containsKeyName turns both into false. The user's profile is
 * found through the environment and the program's own profile name.
 */
#include "Internal.hpp"

#include "ui/IApplication.hpp"
#include "ui/IException.hpp"
#include "ui/IProfile.hpp"

#include "os/SmallFile.hpp"
#include "res/Text.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Profiles are small; a bigger file is not a profile and is not read whole.
constexpr std::size_t kMaxProfileBytes = 1 << 20;

using korv::text::trim;

// An unset variable and an empty one look the same to the callers.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

} // namespace

IProfile::IProfile(std::string fileName) : file_(std::move(fileName)) {}

// USER_INI is taken as a whole path and wins over the rest. Otherwise the program's profileName
// goes under XDG_CONFIG_HOME or, without that, under .config in HOME: with HOME=/home/me and
// "app.ini" the result is /home/me/.config/app.ini. An empty result means there is no profile,
// which readProfile reports when it is read.
std::string IProfile::userProfileName() {
    std::string named = env("USER_INI");
    if (!named.empty()) {
        return named;
    }
    const std::string& own = IApplication::current().program().profileName;
    if (own.empty()) {
        return {};
    }
    std::string base = env("XDG_CONFIG_HOME");
    if (base.empty()) {
        base = env("HOME") + "/.config";
    }
    return base + "/" + own;
}

IProfile IProfile::userProfile() {
    return IProfile(userProfileName());
}

// Goes through the text once and stops at the first match, so of two equal keys the earlier wins.
// The value is left untouched when false is returned. The comparison is exact, including case, and
// key is not trimmed, while application is.
bool IProfile::findInText(std::string_view text, std::string_view key, std::string_view application,
                          std::string& value) {
    bool inApp = false;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        // On a last line without a newline nl is npos, and substr then takes all that is left.
        std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // For "[ App ]" the bracket closes at 6, and the five characters from 1 are trimmed to
            // "App". A header without "]" matches no application but still ends the section before
            // it. A section that appears twice is searched both times.
            inApp = close != std::string_view::npos &&
                    trim(line.substr(1, close - 1)) == trim(application);
            continue;
        }
        if (!inApp) {
            continue;
        }
        // Split at the first "=", so "opt=a=b" has the key "opt" and the value "a=b". Lines
        // without one are passed over.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        if (trim(line.substr(0, eq)) == key) {
            value = std::string(trim(line.substr(eq + 1)));
            return true;
        }
    }
    return false;
}

namespace {
// TRANSLATORS: %1 is the path of the user profile.
std::string cannotReadText(const std::string& file, korv::os::ReadStatus status) {
    using korv::os::ReadStatus;
    // Serves as the general message for failed. The ok case is there to complete the switch, as
    // readProfile calls this just for other states.
    const char* text = korv::ui::tr("Cannot read the profile %1: the file could not be read.");
    switch (status) {
    case ReadStatus::ok:
    case ReadStatus::failed:
        break;
    case ReadStatus::missing:
        text = korv::ui::tr("Cannot read the profile %1: the file does not exist.");
        break;
    case ReadStatus::notPermitted:
        text = korv::ui::tr("Cannot read the profile %1: permission to read the file is denied.");
        break;
    case ReadStatus::notRegular:
        text = korv::ui::tr("Cannot read the profile %1: this is not a regular file.");
        break;
    case ReadStatus::tooLarge:
        text = korv::ui::tr("Cannot read the profile %1: the file is implausibly large.");
        break;
    }
    return korv::text::fillPlaceholders(text, {file});
}

std::string readProfile(const std::string& file) {
    // Caught before the file is opened, so that the user reads why there is no path instead of a
    // message with an empty one.
    if (file.empty()) {
        throw IAccessError(korv::ui::tr("There is no user profile: USER_INI is not set and the "
                                        "program names none."));
    }
    // Opened so that a FIFO or a device named by USER_INI can neither block
    // start-up nor be read: only a regular file is a profile.
    std::vector<std::uint8_t> bytes;
    const korv::os::ReadStatus status = korv::os::readSmallFile(file, kMaxProfileBytes, bytes);
    if (status != korv::os::ReadStatus::ok) {
        throw IAccessError(cannotReadText(file, status).c_str());
    }
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

// A key that is present with nothing after "=" gives an empty string, not an error. A null key or
// application is looked up as an empty name.
std::string IProfile::elementWithKey(const char* key, const char* application) const {
    const std::string data = readProfile(file_);
    std::string value;
    const std::string_view k = key != nullptr ? key : "";
    const std::string_view a = application != nullptr ? application : "";
    if (!findInText(data, k, a, value)) {
        // TRANSLATORS: %1 is the path of the user profile, %2 a key, %3 an application's name.
        const std::string text = korv::text::fillPlaceholders(
            korv::ui::tr("The profile %1 has no key %2 of application %3."), {file_, k, a});
        throw IAccessError(text.c_str());
    }
    return value;
}

bool IProfile::containsKeyName(const char* key, const char* application) const {
    try {
        const std::string data = readProfile(file_);
        std::string value;
        return findInText(data, key != nullptr ? key : "",
                          application != nullptr ? application : "", value);
    } catch (const IAccessError&) {
        // False does not tell an absent key from a missing, unreadable or oversized file. Other
        // kinds of exception still reach the caller.
        return false;
    }
}
