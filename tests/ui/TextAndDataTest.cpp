// Texts, resources, exceptions and profiles: the parts without windows.
#include "TestBundle.hpp"
#include "res/TextCodec.hpp"
#include "ui/IApplication.hpp"
#include "ui/IException.hpp"
#include "ui/IMessageBox.hpp"
#include "ui/IProfile.hpp"
#include "ui/IResourceLibrary.hpp"

#include "../common/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iconv.h>
#include <string>
#include <unistd.h>

namespace {

// The system's own converter is the reference for the code page table.
std::string iconvCp850(unsigned char byte) {
    // iconv_open reports failure with -1 cast to its handle type, not with a null pointer. On a
    // system without this converter each byte is then compared with "?", which only byte 0x3F can
    // match, so the test fails visibly instead of using a bad handle.
    iconv_t cd = iconv_open("UTF-8", "IBM850");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return "?";
    }
    char in[1] = {static_cast<char>(byte)};
    // Eight bytes are ample for one character, since UTF-8 needs four at most.
    char out[8] = {};
    char* ip = in;
    char* op = out;
    // iconv lowers ol by what it writes, so sizeof out - ol is the length of the result: a
    // two-byte character leaves 6 of the 8 and gives a string of 2.
    size_t il = 1, ol = sizeof out;
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    return std::string(out, sizeof out - ol);
}

TEST(Cp850, EveryByteMatchesTheSystemConverter) {
    // The counter is an int because an unsigned char would wrap from 0xFF to 0 and never end the
    // loop. With the control codes below 0x20 and 0x7F left out, 223 bytes are compared.
    for (int b = 0x20; b <= 0xFF; ++b) {
        if (b == 0x7F) {
            continue;
        }
        const std::string mine = korv::text::cp850ToUtf8(std::string(1, static_cast<char>(b)));
        EXPECT_EQ(mine, iconvCp850(static_cast<unsigned char>(b))) << "byte 0x" << std::hex << b;
    }
}

// The literals are split after some escapes because \x takes every hexadecimal digit that follows
// it: "\xe1e" would be read as the single value 0xE1E, not as the byte E1 and the letter e.
TEST(Cp850, ConvertsAMixedText) {
    // "Größe: 5 µs ±1" in code page 850.
    EXPECT_EQ(korv::text::cp850ToUtf8("Gr\x94\xe1"
                                      "e: 5 \xe6s \xf1"
                                      "1"),
              "Gr\xC3\xB6\xC3\x9F"
              "e: 5 \xC2\xB5s \xC2\xB1"
              "1");
    // Looks up single bytes as code points, without the UTF-8 step: a line-drawing character, and
    // the highest value a byte can have.
    EXPECT_EQ(korv::text::cp850ToUnicode(0xB3), U'\u2502');
    EXPECT_EQ(korv::text::cp850ToUnicode(0xFF), U'\u00A0');
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
    const std::string R = "\xEF\xBF\xBD"; // U+FFFD
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    // The legal beginning of a cut-off character becomes one replacement, while a byte that cannot
    // stand where it does gets its own. So E2 82 at the end gives one, but E0 80 AF gives three,
    // because 80 may not follow E0. The case with a NUL passes its length of 3, as a plain C
    // string would stop after the "a".
    const Case cases[] = {
        {"valid text is kept", "/usr/bin/caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "/usr/bin/caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a Latin-1 byte", "/tmp/caf\xE9", "/tmp/caf" + R},
        {"a stray continuation byte", "a\x80z", "a" + R + "z"},
        {"two stray continuation bytes", "\x80\xBF", R + R},
        {"overlong slash", "\xC0\xAF", R + R},
        {"overlong three-byte form", "\xE0\x80\xAF", R + R + R},
        {"a surrogate", "\xED\xA0\x80", R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"a truncated sequence at the end", "ab\xE2\x82", "ab" + R},
        {"a truncated sequence before ASCII", "\xE2\x82z", R + "z"},
        {"bytes FE and FF", "\xFE\xFF", R + R},
        {"an embedded NUL is kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    // Each case serves two functions: the table needs no column for isWellFormedUtf8, because the
    // well-formed inputs in it are exactly those that sanitizing returns unchanged.
    for (const Case& c : cases) {
        EXPECT_EQ(korv::text::sanitizeUtf8(c.in), c.out) << c.what;
        // The window texts skip sanitizing what this calls well-formed.
        EXPECT_EQ(korv::text::isWellFormedUtf8(c.in), c.in == c.out) << c.what;
    }
}

// The numbers fit a bundle of id / 16 + 1 and a place in it of id % 16: 1002 gives bundle 63,
// place 10, and 10010 gives bundle 626, place 10.
TEST(Resources, StringsAreFoundByBundleOf16AndConverted) {
    const IResourceLibrary lib = uitest_data::library();
    EXPECT_EQ(lib.loadString(1002), "Test frame \xC3\xBC"
                                    "ber");
    // The raw form keeps the stored code page 850 bytes, so the 0x81 here is what loadString
    // turned into C3 BC above.
    EXPECT_EQ(lib.loadRawString(1002), "Test frame \x81"
                                       "ber");
    EXPECT_EQ(lib.loadString(10010), "Ki~ll");
    EXPECT_EQ(lib.loadString(10012), "~Help");
    EXPECT_TRUE(lib.contains(IResourceLibrary::string, 10011));
    // 1001 shares bundle 63 with 1002 but is not defined; 10013 is past the
    // defined texts of bundle 626; 2002 is in no bundle.
    for (unsigned long id : {1001UL, 10013UL, 2002UL, 0UL}) {
        // contains() answers false for the same ids for which loadString throws, so a caller can
        // ask first instead of catching.
        EXPECT_FALSE(lib.contains(IResourceLibrary::string, id)) << id;
        EXPECT_THROW(lib.loadString(id), IAccessError) << id;
    }
}

TEST(Resources, TablesAreFoundById) {
    const IResourceLibrary lib = uitest_data::library();
    EXPECT_EQ(lib.loadMenu(1002).count, 8u);
    EXPECT_EQ(lib.loadAccelTable(1002).entries[0].command, 5006u);
    EXPECT_EQ(lib.loadHelpSubTable(6145).count, 2u);
    EXPECT_EQ(lib.loadHelpTable(6144).items[0].extendedPanel, 100u);
    EXPECT_THROW(lib.loadMenu(1003), IAccessError);
    // Ids are separate for each kind of resource: 6145 was found above as a help subtable, yet it
    // names no help table.
    EXPECT_THROW(lib.loadHelpTable(6145), IAccessError);
    // A library without a bundle (no program bundle registered) has nothing.
    const IResourceLibrary none(nullptr);
    // A library built on a null pointer is empty only as long as no program bundle is registered,
    // so the check is skipped when there is one.
    if (korv::res::userBundle() == nullptr) {
        EXPECT_FALSE(none.contains(IResourceLibrary::menu, 1002));
        EXPECT_THROW(none.loadString(1002), IAccessError);
    }
}

TEST(Resources, TheUserBundleIsTheRegisteredOne) {
    // The registration belongs to the whole process, so the earlier bundle, which may be null, is
    // kept and put back at the end. The test above depends on it, since it asks whether a bundle
    // is registered.
    const korv::res::Bundle* before = korv::res::userBundle();
    korv::res::registerUserBundle(&uitest_data::bundle());
    EXPECT_EQ(IApplication::current().userResourceLibrary().loadString(10011), "E~xit");
    // An IResourceId made without a library resolves to the registered bundle as well.
    EXPECT_EQ(IResourceId(10012).resourceLibrary().loadString(10012), "~Help");
    korv::res::registerUserBundle(before);
}

TEST(Exception, TextsStackNewestFirst) {
    IAccessError e("raised with this");
    // addText returns the exception, so calls can be chained. Each new text goes in at index 0 and
    // pushes the older ones back, which leaves the text of the constructor at textCount() - 1,
    // here 2.
    e.addText("added later").addText("added last");
    EXPECT_STREQ(e.name(), "IAccessError");
    ASSERT_EQ(e.textCount(), 3u);
    EXPECT_STREQ(e.text(0), "added last");
    EXPECT_STREQ(e.text(e.textCount() - 1), "raised with this");
    // Index 3 is one past the last text. The answer is still a string and not a null pointer,
    // which EXPECT_STREQ would report as different.
    EXPECT_STREQ(e.text(3), "");
    EXPECT_STREQ(e.what(), "added last");

    IException none;
    EXPECT_EQ(none.textCount(), 0u);
    EXPECT_STREQ(none.name(), "IException");
    // With no text to show, what() falls back on the class name.
    EXPECT_STREQ(none.what(), "IException");

    // The class name survives being caught as the base.
    try {
        // The object is caught by reference below, which keeps it whole; catching it by value
        // would cut it down to its base.
        throw IOutOfMemory("no memory");
    } catch (const IException& caught) {
        EXPECT_STREQ(caught.name(), "IOutOfMemory");
    }
}

TEST(MessageBoxStyle, SeverityWarningIsWarningIconWithEnterCancel) {
    const IMessageBox::Style s = IMessageBox::styleFor(IMessageBox::warning);
    // The literal pins the numeric value, which the symbolic comparison on the next line would let
    // change unnoticed. The mask keeps style bits above the low byte out of the test.
    EXPECT_EQ(s & 0xFF, 0x28u);
    EXPECT_EQ(s & 0xFF, IMessageBox::warningIcon | IMessageBox::enterCancelButton);
    EXPECT_EQ(IMessageBox::styleFor(IMessageBox::information) & 0xFF,
              IMessageBox::informationIcon | IMessageBox::okButton);
}

// Each test gets its own temporary directory with its fixture object. USER_INI is cleared
// afterwards because the environment is shared by the whole process, and a later test would
// otherwise be led to this one's file.
class ProfileTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("USER_INI"); }
    std::string write(const std::string& name, const std::string& text) {
        return tmp_.write(name, text).string();
    }
    korv::test::TempDir tmp_{"korv-profile"};
    // Must stay declared after tmp_: members are initialised in the order of declaration, and this
    // one reads the path of tmp_.
    const std::string dir_ = tmp_.path().string();
};

TEST_F(ProfileTest, ReadsTheKeyOfTheApplication) {
    // The same key stands in two sections with different values, so getting 2500 shows that the
    // search keeps to the application named. The blanks around the section name, key and value and
    // the carriage returns must all be trimmed for a match.
    const std::string path = write("user.ini", "; settings\n"
                                               "[Other]\nLogoDisplayTime=1\n"
                                               "[ PM_ControlPanel ]\r\n"
                                               "  LogoDisplayTime = 2500  \r\n"
                                               "Empty=\n");
    setenv("USER_INI", path.c_str(), 1);
    const IProfile p = IProfile::userProfile();
    EXPECT_EQ(p.name(), path);
    EXPECT_EQ(p.elementWithKey("LogoDisplayTime", "PM_ControlPanel"), "2500");
    // A key with nothing after its equals sign counts as present: the lookup returns, where a
    // missing key would throw.
    EXPECT_EQ(p.elementWithKey("Empty", "PM_ControlPanel"), "");
    EXPECT_EQ(p.elementWithKey("LogoDisplayTime", "Other"), "1");
}

TEST_F(ProfileTest, AMissingKeyOrFileRaisesTheAccessError) {
    // The wanted key does exist, but under [X], so a search that ran on past the end of its
    // section would wrongly find 5.
    const std::string path = write("user.ini", "[PM_ControlPanel]\nOtherKey=1\n[X]\n"
                                               "LogoDisplayTime=5\n");
    const IProfile p(path);
    try {
        p.elementWithKey("LogoDisplayTime", "PM_ControlPanel");
        FAIL() << "no exception";
    } catch (const IAccessError& e) {
        // The whole message is compared, so a change to its wording has to be made here too.
        EXPECT_EQ(std::string(e.text()), "The profile " + path +
                                             " has no key LogoDisplayTime of application "
                                             "PM_ControlPanel.");
    }
    EXPECT_FALSE(p.containsKeyName("LogoDisplayTime", "PM_ControlPanel"));
    const IProfile missing(dir_ + "/nothing.ini");
    EXPECT_THROW(missing.elementWithKey("LogoDisplayTime", "PM_ControlPanel"), IAccessError);
    // Bytes that are no profile at all hold no key either.
    const IProfile junk(write("user.ini", std::string("\0\xff[\n=\n]]]=", 10)));
    // The length of 10 was given with the bytes because the first one is a NUL, at which a plain C
    // string would already end.
    EXPECT_THROW(junk.elementWithKey("LogoDisplayTime", "PM_ControlPanel"), IAccessError);
}

// USER_INI may name anything. Only a regular file is read: a FIFO (which
// would block an ordinary open until a writer came), a directory or a device
// is refused at once with the usual error, and the logo falls back to its
// default.
TEST_F(ProfileTest, AProfileThatIsNotARegularFileIsRefusedWithoutBlocking) {
    const std::string fifo = dir_ + "/fifo.ini";
    // An assertion that stops the test: without the FIFO, the first path would only check a
    // missing file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // /dev/null opens and reads as an empty file without any error, so only a look at the file's
    // type can refuse it. Its std::string is spelled out because all elements of the braced list
    // must have one type.
    for (const std::string& path : {fifo, dir_, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        setenv("USER_INI", path.c_str(), 1);
        // Making the profile raises nothing even for such a path; the file is judged when a key is
        // asked for.
        const IProfile p = IProfile::userProfile();
        EXPECT_FALSE(p.containsKeyName("LogoDisplayTime", "PM_ControlPanel"));
        try {
            p.elementWithKey("LogoDisplayTime", "PM_ControlPanel");
            FAIL() << "no exception";
        } catch (const IAccessError& e) {
            EXPECT_EQ(std::string(e.text()),
                      "Cannot read the profile " + path + ": this is not a regular file.");
        }
    }
}

// The profile's name below the configuration home is the program's: the
// library adds none of its own, and a program that names none has none.
TEST_F(ProfileTest, TheDefaultNameIsTheProgramsBelowXdgConfigHome) {
    // USER_INI takes precedence over the program's name, as the end of this test shows, so it has
    // to be gone before the table is run.
    unsetenv("USER_INI");
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    // A copy is needed because setenv may invalidate the pointer that getenv returned. From here
    // on oldXdg is only compared with null.
    const std::string keep = oldXdg != nullptr ? oldXdg : "";
    const char* home = std::getenv("HOME");
    const std::string config = std::string(home != nullptr ? home : "") + "/.config";
    // The identity belongs to the one application object that other tests use too, so it is put
    // back at the end.
    const IProgramIdentity saved = IApplication::current().program();
    const struct {
        std::string profileName;
        const char* xdg; // nullptr: unset
        std::string expected;
    } cases[] = {
        {"korvelin/user.ini", dir_.c_str(), dir_ + "/korvelin/user.ini"},
        {"korvelin/user.ini", nullptr, config + "/korvelin/user.ini"},
        {"other-program/settings.ini", dir_.c_str(), dir_ + "/other-program/settings.ini"},
        {"other-program/settings.ini", "", config + "/other-program/settings.ini"},
        {"", dir_.c_str(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profileName + " with XDG_CONFIG_HOME " + (c.xdg ? c.xdg : "unset"));
        // The initialiser names one member and leaves the others at their defaults, so this
        // replaces the whole identity and not just the profile name.
        IApplication::current().setProgram({.profileName = c.profileName});
        if (c.xdg != nullptr) {
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        EXPECT_EQ(IProfile::userProfileName(), c.expected);
    }
    // Without a name the profile cannot be read, and says why.
    try {
        // The last case of the table is still in force here, since nothing is undone between
        // cases. This check therefore depends on that case staying last.
        IProfile::userProfile().elementWithKey("LogoDisplayTime", "PM_ControlPanel");
        // Unlike FAIL, ADD_FAILURE does not return, so the lines that restore the application and
        // the environment still run.
        ADD_FAILURE() << "no exception";
    } catch (const IAccessError& e) {
        EXPECT_EQ(std::string(e.text()),
                  "There is no user profile: USER_INI is not set and the program names none.");
    }
    // USER_INI still names the profile of a program that names none.
    const std::string path = write("named.ini", "[PM_ControlPanel]\nLogoDisplayTime=7\n");
    setenv("USER_INI", path.c_str(), 1);
    EXPECT_EQ(IProfile::userProfile().elementWithKey("LogoDisplayTime", "PM_ControlPanel"), "7");
    IApplication::current().setProgram(saved);
    // A variable that was unset before is removed again, not left behind with an empty value.
    if (oldXdg != nullptr) {
        setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(ApplicationExit, EndsTheProcessAtOnceWithStatusZero) {
    // The threadsafe style runs the statement in a fresh start of the test program. The plain
    // style only forks, which carries over no thread but the calling one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The predicate asks for a normal exit with status 0, so an end by signal fails the test, and
    // so does a statement that returns.
    EXPECT_EXIT(
        {
            std::printf("flushed before the end");
            IApplication::current().exit();
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
