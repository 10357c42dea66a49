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

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

} // namespace

IProfile::IProfile(std::string fileName) : file_(std::move(fileName)) {}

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

bool IProfile::findInText(std::string_view text, std::string_view key, std::string_view application,
                          std::string& value) {
    bool inApp = false;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            const size_t close = line.find(']');
            inApp = close != std::string_view::npos &&
                    trim(line.substr(1, close - 1)) == trim(application);
            continue;
        }
        if (!inApp) {
            continue;
        }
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
std::string readProfile(const std::string& file) {
    if (file.empty()) {
        throw IAccessError("There is no user profile: USER_INI is not set and the program "
                           "names none.");
    }
    // Opened so that a FIFO or a device named by USER_INI can neither block
    // start-up nor be read: only a regular file is a profile.
    std::vector<std::uint8_t> bytes;
    const korv::os::ReadStatus status = korv::os::readSmallFile(file, kMaxProfileBytes, bytes);
    if (status != korv::os::ReadStatus::ok) {
        const std::string text =
            "Cannot read the profile " + file + ": " + korv::os::readStatusText(status);
        throw IAccessError(text.c_str());
    }
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

std::string IProfile::elementWithKey(const char* key, const char* application) const {
    const std::string data = readProfile(file_);
    std::string value;
    const std::string_view k = key != nullptr ? key : "";
    const std::string_view a = application != nullptr ? application : "";
    if (!findInText(data, k, a, value)) {
        const std::string text = "The profile " + file_ + " has no key " + std::string(k) +
                                 " of application " + std::string(a) + ".";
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
        return false;
    }
}
