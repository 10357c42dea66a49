// Profiles: INI files of [application] sections holding key=value lines.
// Blanks around names and values are dropped; lines starting with ';' or '#'
// are comments; names are compared exactly.
//
// The user profile is the file named by the environment variable USER_INI;
// when it is unset or empty, $XDG_CONFIG_HOME/<the program's profileName>
// (IProgramIdentity, say "korvelin/user.ini"), with $HOME/.config standing for
// XDG_CONFIG_HOME when that is unset or empty. A program that names no
// profile has none unless USER_INI names one.
#pragma once

#include <string>
#include <string_view>

class IProfile {
public:
    explicit IProfile(std::string fileName);
    static IProfile userProfile();
    // The file name the user profile has under the current environment; empty
    // when there is none.
    static std::string userProfileName();

    const std::string& name() const { return file_; }

    // The value of key in application. Throws IAccessError when the file
    // cannot be read ("Cannot read the profile <file>: <reason>") or holds no
    // such key ("The profile <file> has no key <key> of application <app>.").
    std::string elementWithKey(const char* key, const char* application) const;
    bool containsKeyName(const char* key, const char* application) const;

    // The parser itself, over the text of a profile: true and value set when
    // found.
    static bool findInText(std::string_view text, std::string_view key,
                           std::string_view application, std::string& value);

private:
    std::string file_;
};
