// The resource compiler: the script parser, the XPM reader and the tool's
// command line, on small scripts held in memory.
#include "korvrc/Emit.hpp"
#include "korvrc/Parser.hpp"

#include "res/ResourceData.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>

using namespace korv::rc;

namespace {

// Serves named files from memory, as korvrc's own reader serves them from disk.
FileReader memoryFiles(std::map<std::string, std::string> files) {
    // The returned reader owns the map, so it outlives this call and can serve one file many
    // times. The second argument is ignored, so a name must match its key exactly. An unknown name
    // gives nullopt, which the error table expects to surface as "cannot open include file" or
    // "cannot open image file".
    return [files = std::move(files)](const std::string& name,
                                      const std::string&) -> std::optional<FileContents> {
        const auto found = files.find(name);
        if (found == files.end()) {
            return std::nullopt;
        }
        return FileContents{found->first, found->second};
    };
}

// A 4 x 2 image: black, white, transparent and red on top; blue, transparent,
// dark grey and yellow below.
const char* const kSmallXpm = R"(/* XPM */
static const char* small[] = {
"4 2 7 1 1 0",
"k c #000000",
"w c #FFFFFF",
". c None",
"r c #FF0000",
"b c #0000ff",
"g c #808080",
"y c #FF0",
"kw.r",
"b.gy"
};
)";

// Returns the script by value and so can use only EXPECT, since gtest's ASSERT macros need a void
// function. After a failed parse the caller goes on with an empty Script, which is why the tests
// assert a list's size before they index it.
Script parseOk(const std::string& text, std::map<std::string, std::string> files = {}) {
    ParseResult r = parseScript(text, "t.rc", memoryFiles(std::move(files)));
    EXPECT_FALSE(r.error) << r.error->text();
    return r.script ? *r.script : Script{};
}

} // namespace

TEST(RcParser, ReadsEveryKindOfResourceInScriptOrder) {
    // The guard leaves the second #include of t.h with nothing to define. CMD_EXIT needs the
    // parser to evaluate a bracketed sum, 5000 + 1 = 5001, and HT_MAIN needs hexadecimal, 0x1800 =
    // 6144; both results are checked below.
    const std::string header = "/* ids */\n"
                               "#ifndef T_H\n#define T_H\n"
                               "#define MENU_MAIN 1002\n"
                               "#define CMD_EXIT (5000 + 1)\n"
                               "#define HT_MAIN 0x1800\n"
                               "// C++ comment\n"
                               "#endif\n";
    // This is a raw string, so escapes such as \t reach the resource parser as a backslash and a
    // letter. The script also mixes BEGIN/END with braces, which must mean the same.
    const Script s = parseOk(R"(#include "t.h"
#include "t.h"
POINTER 7 "small.xpm"
MENU MENU_MAIN LOADONCALL
BEGIN
  SUBMENU "~File", 5000
  BEGIN
    MENUITEM "E~xit\tAlt+X", CMD_EXIT, MIS_TEXT
    MENUITEM SEPARATOR
    MENUITEM "~Keys", SC_HELPKEYS, MIS_SYSCOMMAND, MIA_DISABLED | MIA_CHECKED
  END
  MENUITEM "~Help", 5002
END
ACCELTABLE MENU_MAIN
{
  "X", CMD_EXIT, AF_CHAR | AF_ALT
  "x", CMD_EXIT
  0x20, 9
}
STRINGTABLE
BEGIN
  1000 "no comma"
  15, "last of bundle 1"
  16, "first of bundle 2"
END
HELPTABLE HT_MAIN
BEGIN
  HELPITEM MENU_MAIN, 6145, 100
END
HELPSUBTABLE 6145 SUBITEMSIZE 2
BEGIN
  HELPSUBITEM 1001, 101
  HELPSUBITEM 1000, 100
END
)",
                             {{"t.h", header}, {"small.xpm", kSmallXpm}});

    using namespace korv::res;
    ASSERT_EQ(s.menus.size(), 1u);
    EXPECT_EQ(s.menus[0].id, 1002u);
    // The nested menu comes out as one flat list in script order, with the depth in level: File 0,
    // Exit 1, separator 1, Keys 1, Help 0. Code that reads it must use level to find where a
    // submenu ends.
    const std::vector<MenuEntry>& m = s.menus[0].items;
    ASSERT_EQ(m.size(), 5u);
    // A SUBMENU without styles is a text item that opens a submenu.
    EXPECT_EQ(m[0].level, 0u);
    EXPECT_EQ(m[0].style, MIS_TEXT | MIS_SUBMENU);
    EXPECT_EQ(*m[0].text, "~File");
    EXPECT_EQ(m[1].level, 1u);
    EXPECT_EQ(m[1].id, 5001u);
    // The tab here is made by the C++ compiler, the one in the result by the resource parser, so
    // this line checks the parser's own decoding.
    EXPECT_EQ(*m[1].text, "E~xit\tAlt+X");
    // The script gives a separator neither id nor attribute nor text; the parser fills in 0xFFFF
    // and MIA_DISABLED and leaves the text unset, not empty.
    EXPECT_EQ(m[2].id, 0xFFFFu);
    EXPECT_EQ(m[2].style, MIS_SEPARATOR);
    EXPECT_EQ(m[2].attribute, MIA_DISABLED);
    EXPECT_FALSE(m[2].text);
    // Neither the script nor t.h defines SC_HELPKEYS or the MIS_, MIA_ and AF_ names: the parser
    // knows them itself.
    EXPECT_EQ(m[3].id, SC_HELPKEYS);
    EXPECT_EQ(m[3].attribute, MIA_DISABLED | MIA_CHECKED);
    // The END of the submenu must bring the level back to 0, and an item given without a style
    // must get MIS_TEXT.
    EXPECT_EQ(m[4].level, 0u);
    EXPECT_EQ(m[4].style, MIS_TEXT);

    ASSERT_EQ(s.accelTables.size(), 1u);
    const auto& a = s.accelTables[0].entries;
    ASSERT_EQ(a.size(), 3u);
    // The key is the character code with its case kept, so "X" and "x" are two separate entries
    // and not duplicates.
    EXPECT_EQ(a[0].key, unsigned('X'));
    EXPECT_EQ(a[0].flags, AF_CHAR | AF_ALT);
    EXPECT_EQ(a[1].key, unsigned('x'));
    EXPECT_EQ(a[1].flags, AF_CHAR); // the default when no flags are given
    EXPECT_EQ(a[2].key, 0x20u);
    EXPECT_EQ(a[2].command, 9u);

    ASSERT_EQ(s.strings.size(), 3u);
    // Strings stay in script order at this stage: 1000 comes before 15 and 16 and nothing is
    // sorted or grouped yet. The comma after the id is optional.
    EXPECT_EQ(s.strings[0].id, 1000u);
    EXPECT_EQ(s.strings[0].text, "no comma");
    EXPECT_EQ(s.strings[2].id, 16u);

    ASSERT_EQ(s.helpTables.size(), 1u);
    EXPECT_EQ(s.helpTables[0].id, 6144u);
    EXPECT_EQ(s.helpTables[0].items[0].extendedPanel, 100u);
    ASSERT_EQ(s.helpSubTables.size(), 1u);
    ASSERT_EQ(s.helpSubTables[0].items.size(), 2u);
    // Subitems are not sorted by window either: 1001 was written first, so 1000 is at index 1.
    EXPECT_EQ(s.helpSubTables[0].items[1].window, 1000u);

    ASSERT_EQ(s.icons.size(), 1u);
    // POINTER is the statement that fills the icon list; its image is read through the same
    // FileReader as the includes.
    EXPECT_EQ(s.icons[0].id, 7u);
    // Each opened file is listed once per opening, images included, so t.h appears twice even
    // though its guard emptied the second reading. The script itself, t.rc, is not listed.
    EXPECT_EQ(s.inputs, (std::vector<std::string>{"t.h", "t.h", "small.xpm"}));
}

TEST(RcParser, StringEscapesAndCodePage850BytesArePreserved) {
    // 0x82 is e acute in code page 850; the compiler stores bytes as written.
    const Script s = parseOk("STRINGTABLE\nBEGIN\n"
                             "1, \"a\\tb\\\\c\\\"d\"\n"
                             "2, \"caf\x82\"\n"
                             "3, \"\\x82\\x41\"\n"
                             "END\n");
    ASSERT_EQ(s.strings.size(), 3u);
    EXPECT_EQ(s.strings[0].text, "a\tb\\c\"d");
    EXPECT_EQ(s.strings[1].text, "caf\x82");
    // The literal is split because a C++ hex escape takes in every hex digit that follows, and 'A'
    // is one: \x82A would be a single, too large value.
    EXPECT_EQ(s.strings[2].text, "\x82"
                                 "A");
}

TEST(RcParser, ConditionalsSkipTextAndKeepNesting) {
    // ON is defined, yet the inner #ifdef ON sits in a skipped block and must not switch the text
    // back on, nor may its #endif close the outer #ifdef. GARBAGE @@@ and the #error would each
    // stop the parse if they were read. A #define without a value is enough for #ifdef.
    const Script s = parseOk("#define ON\n"
                             "#ifdef OFF\n"
                             "#  ifdef ON\n"
                             "GARBAGE @@@\n"
                             "#  endif\n"
                             "#else\n"
                             "STRINGTABLE { 1, \"kept\" }\n"
                             "#endif\n"
                             "#ifndef ON\n#error not reached\n#endif\n");
    ASSERT_EQ(s.strings.size(), 1u);
    EXPECT_EQ(s.strings[0].text, "kept");
}

// One script that must fail. The script is a std::string and not a char pointer because the "NUL
// byte" row holds a zero byte, at which a C string would end.
struct BadScript {
    const char* name;
    std::string script;
    std::string expected; // the whole "file:line: message"
};

// Found by gtest through the argument's namespace, this prints a row as its name; without it gtest
// would show the raw bytes of the struct.
[[maybe_unused]] static void PrintTo(const BadScript& row, std::ostream* os) {
    *os << row.name;
}

class RcParserErrors : public testing::TestWithParam<BadScript> {};

TEST_P(RcParserErrors, StopWithFileLineAndMessage) {
    const BadScript& c = GetParam();
    // Every row gets the same three files. dup.h gives A two values, self.h includes itself with
    // no guard and so runs into the nesting limit, and the colour in red.xpm is one step away from
    // the palette's #FF0000.
    const ParseResult r = parseScript(
        c.script, "t.rc",
        memoryFiles({{"dup.h", "#define A 1\n#define A 2\n"},
                     {"self.h", "#include \"self.h\"\n"},
                     {"red.xpm", "/* XPM */\n\"1 1 1 1\",\n\"r c #FF0001\",\n\"r\"\n"}}));
    // This has to be an ASSERT, as the error is dereferenced below. A failed parse must also give
    // no script at all, not a partial one.
    ASSERT_TRUE(r.error) << c.name;
    EXPECT_FALSE(r.script);
    EXPECT_EQ(r.error->text(), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RcParserErrors,
    testing::Values(
        BadScript{"unknown keyword", "\n\nDIALOG 1\n", "t.rc:3: unknown keyword 'DIALOG'"},
        BadScript{"missing quote", "STRINGTABLE\nBEGIN\n  1, \"abc\nEND\n",
                  "t.rc:3: missing closing quote"},
        BadScript{"missing quote at end of file", "STRINGTABLE { 1, \"abc",
                  "t.rc:1: missing closing quote"},
        BadScript{"duplicate string id",
                  "STRINGTABLE\nBEGIN\n 5, \"a\"\nEND\nSTRINGTABLE\nBEGIN\n 5, \"b\"\nEND\n",
                  "t.rc:7: duplicate string id 5 (first defined at t.rc:3)"},
        BadScript{"duplicate menu id", "MENU 1 { }\nMENU 1 { }\n",
                  "t.rc:2: duplicate menu id 1 (first defined at t.rc:1)"},
        BadScript{"duplicate help subitem",
                  "HELPSUBTABLE 9 {\nHELPSUBITEM 1, 2\nHELPSUBITEM 1, 3\n}\n",
                  "t.rc:3: duplicate help subitem for window 1 (first defined at t.rc:2)"},
        BadScript{"duplicate accelerator",
                  "ACCELTABLE 1 {\n\"a\", 2, AF_CHAR\n\"a\", 3, AF_CHAR\n}",
                  "t.rc:3: duplicate accelerator (first defined at t.rc:2)"},
        BadScript{"unknown symbol", "\nMENU NOPE\nBEGIN\nEND\n", "t.rc:2: unknown symbol 'NOPE'"},
        BadScript{"unknown style symbol", "MENU 1 {\nMENUITEM \"a\", 2, MIS_TXT\n}",
                  "t.rc:2: unknown symbol 'MIS_TXT'"},
        BadScript{"symbol without value", "#define EMPTY\nMENU EMPTY {}",
                  "t.rc:2: symbol 'EMPTY' has no value"},
        BadScript{"redefinition in a header names the header", "#include \"dup.h\"\n",
                  "dup.h:2: A redefined (first defined at dup.h:1)"},
        BadScript{"built-in redefined", "#define AF_ALT 1\n",
                  "t.rc:1: AF_ALT is a built-in symbol and cannot be redefined"},
        BadScript{"missing include", "\n#include \"nowhere.h\"\n",
                  "t.rc:2: cannot open include file 'nowhere.h'"},
        BadScript{"include loop", "#include \"self.h\"\n", "self.h:1: #include nested too deeply"},
        BadScript{"missing END", "STRINGTABLE\nBEGIN\n 1, \"a\"\n",
                  "t.rc:3: end of file inside the STRINGTABLE begun at t.rc:2; END is missing"},
        BadScript{"missing BEGIN", "HELPTABLE 1\nHELPITEM 1, 2, 3\n",
                  "t.rc:2: expected BEGIN after HELPTABLE, found 'HELPITEM'"},
        BadScript{"id out of range", "STRINGTABLE {\n 70000, \"a\" }",
                  "t.rc:2: string id 70000 is out of range (0 to 65535)"},
        BadScript{"number too large", "MENU 99999999999 {}", "t.rc:1: number is too large"},
        BadScript{"unknown escape", "STRINGTABLE { 1, \"a\\qb\" }",
                  "t.rc:1: unknown escape \\q in a string"},
        BadScript{"unclosed comment", "\n/* no end\n\n", "t.rc:2: comment is not closed"},
        BadScript{"unterminated ifdef", "#ifdef X\nMENU 1 {}\n",
                  "t.rc:1: #ifdef or #ifndef without #endif"},
        BadScript{"stray endif", "\n#endif\n", "t.rc:2: #endif without #ifdef or #ifndef"},
        BadScript{"unsupported if", "#if 1\n#endif\n",
                  "t.rc:1: #if is not supported; use #ifdef or #ifndef"},
        BadScript{"unknown directive", "#defien A 1\n", "t.rc:1: unknown directive #defien"},
        BadScript{"macro with arguments", "#define F(x) x\n",
                  "t.rc:1: macros with arguments are not supported"},
        BadScript{"two-character accelerator key", "ACCELTABLE 1 {\n\"ab\", 2\n}",
                  "t.rc:2: an accelerator key in quotes must be one character"},
        BadScript{"menu item without comma", "MENU 1 {\nMENUITEM \"a\" 2\n}",
                  "t.rc:2: expected ',' after the menu item's text, found the number 2"},
        BadScript{"string where an id belongs", "STRINGTABLE { \"a\", 1 }",
                  "t.rc:1: expected a number or a symbol, found a string"},
        BadScript{"bad subitem size", "HELPSUBTABLE 1 SUBITEMSIZE 3 {}",
                  "t.rc:1: only SUBITEMSIZE 2 (window id, help panel) is supported"},
        BadScript{"stray character", "MENU 1 {\n@\n}", "t.rc:2: unexpected '@'"},
        BadScript{"NUL byte", std::string("MENU 1 {\n\0\n}", 12), "t.rc:2: unexpected byte 0x00"},
        BadScript{"missing image", "POINTER 1 \"gone.xpm\"",
                  "t.rc:1: cannot open image file 'gone.xpm'"},
        BadScript{"image colour outside the palette", "POINTER 1 \"red.xpm\"",
                  "red.xpm:3: XPM colour #FF0001 is not one of the 16 palette colours"}),
    [](const testing::TestParamInfo<BadScript>& row) {
        // gtest does not accept spaces or punctuation in a test name, so "built-in redefined"
        // becomes built_in_redefined. Names must also be unique: two rows that differ only in such
        // characters would clash.
        std::string n;
        for (const char* p = row.param.name; *p; ++p) {
            // The cast matters because std::isalnum is undefined for negative values, which a
            // plain char can hold.
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return n;
    });

TEST(Xpm, BuildsPixelsAndMasksFromThePalette) {
    const XpmResult r = parseXpm(kSmallXpm, "small.xpm");
    ASSERT_FALSE(r.error) << r.error->text();
    // The image's values line "4 2 7 1 1 0" reads as width, height, number of colours, characters
    // per pixel and hot spot x and y. Its colours also cover lower-case hex digits and the short
    // form #FF0, which must count as #FFFF00, palette entry 14.
    const IconResource& i = *r.icon;
    EXPECT_EQ(i.width, 4u);
    EXPECT_EQ(i.height, 2u);
    EXPECT_EQ(i.hotX, 1u);
    EXPECT_EQ(i.hotY, 0u);
    // black 0, white 15, transparent (0), red 12; blue 9, transparent, dark grey 7, yellow 14
    EXPECT_EQ(i.pixels, (std::vector<std::uint8_t>{0, 15, 0, 12, 9, 0, 7, 14}));
    // One byte per row, most significant bit first: transparent at x 2, then x 1.
    EXPECT_EQ(i.andMask, (std::vector<std::uint8_t>{0x20, 0x40}));
    // A transparent pixel has the same index, 0, as a black one, so the AND mask alone tells them
    // apart. The XOR mask stays 0 for both.
    EXPECT_EQ(i.xorMask, (std::vector<std::uint8_t>{0x00, 0x00}));
}

TEST(Xpm, MasksSpanRowsWiderThanOneByte) {
    // 9 pixels need 2 bytes a row; only the last pixel is transparent.
    const XpmResult r = parseXpm(
        "/* XPM */\n\"9 1 2 1\",\n\"k c #000000\",\n\". c none\",\n\"kkkkkkkk.\"\n", "w.xpm");
    ASSERT_FALSE(r.error) << r.error->text();
    // Pixel 8 falls in byte 8 / 8 = 1 at bit 7 - 8 % 8 = 7, hence 0x80; the seven unused bits of
    // that byte stay 0. The colour is written "none" here, so its case must not matter.
    EXPECT_EQ(r.icon->andMask, (std::vector<std::uint8_t>{0x00, 0x80}));
    EXPECT_EQ(r.icon->hotX, 4u); // no hot spot given: the centre
}

// One image that must fail. It has no name field: the expected message also serves as the row's
// label in gtest's output.
struct BadXpm {
    const char* text;
    const char* expected;
};

[[maybe_unused]] static void PrintTo(const BadXpm& row, std::ostream* os) {
    *os << row.expected;
}

class XpmErrors : public testing::TestWithParam<BadXpm> {};

TEST_P(XpmErrors, NameTheLine) {
    const XpmResult r = parseXpm(GetParam().text, "i.xpm");
    // The error is dereferenced on the next line, so the test must stop here if the image was
    // accepted.
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, XpmErrors,
    testing::Values(BadXpm{"P1\n1 1\n0\n", "i.xpm:1: not an XPM image (no /* XPM */ header)"},
                    BadXpm{"/* XPM */\n\"2 2 1\",\n",
                           "i.xpm:2: XPM values line must give width, height, colours, "
                           "characters per pixel and optionally the hot spot"},
                    BadXpm{"/* XPM */\n\"2 x 1 1\",\n",
                           "i.xpm:2: XPM values line holds 'x', which is not a number"},
                    BadXpm{"/* XPM */\n\"2 1 1 1 2 0\",\n",
                           "i.xpm:2: XPM hot spot lies outside the image"},
                    BadXpm{"/* XPM */\n\"300 1 1 1\",\n",
                           "i.xpm:2: XPM image size must be from 1 to 256 pixels each way"},
                    BadXpm{"/* XPM */\n\"1 1 1 1\",\n\"k c red\",\n\"k\"\n",
                           "i.xpm:3: XPM colour 'red' must be written #RRGGBB or None"},
                    BadXpm{"/* XPM */\n\"1 1 1 1\",\n\"k m #000000\",\n\"k\"\n",
                           "i.xpm:3: XPM colour entry for 'k' has no 'c' colour"},
                    BadXpm{"/* XPM */\n\"2 1 1 1\",\n\"k c #000000\",\n\"k\"\n",
                           "i.xpm:4: XPM pixel row is 1 characters long, 2 expected"},
                    BadXpm{"/* XPM */\n\"2 1 1 1\",\n\"k c #000000\",\n\"kq\"\n",
                           "i.xpm:4: XPM pixel 'q' in column 2 has no colour"},
                    BadXpm{"/* XPM */\n\"1 2 1 1\",\n\"k c #000000\",\n\"k\"\n",
                           "i.xpm:4: XPM image has 1 pixel rows, 2 expected"},
                    BadXpm{"/* XPM */\n\"1 1 1 1\",\n\"k c #000000\",\n\"k\",\n\"k\"\n",
                           "i.xpm:5: unexpected text after the pixel rows"},
                    BadXpm{"/* XPM */\n\"1 1 1 1\",\n\"k c #000000\",\n\"k\n",
                           "i.xpm:4: missing closing quote"}));

// Byte 0x82 is 202 in octal. An octal escape ends after three digits, so \2027 is that byte and
// then '7', whereas a hex escape would run on into the 7. The question mark is written as \077, so
// the output can never hold a trigraph.
TEST(Emit, StringLiteralsHoldExactlyTheBytes) {
    // An octal escape is followed by a digit, which must not join the escape.
    EXPECT_EQ(cppStringLiteral("\"\\\t\x82"
                               "7?"),
              "\"\\\"\\\\\\t\\2027\\077\"");
}

namespace {

struct RunResult {
    // The exit code, or -1 if the command could not be started or did not exit normally.
    int status;
    std::string output;
};

RunResult run(const std::string& command) {
    RunResult r{-1, {}};
    // popen passes only standard output back, so 2>&1 is added to catch error messages in the same
    // text.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        return r;
    }
    char buf[512];
    // A line longer than the buffer arrives in pieces of up to 511 characters and is joined again
    // here. Reading runs to the end of the output before pclose, so the command is not cut off
    // while it still writes.
    while (std::fgets(buf, sizeof buf, p)) {
        r.output += buf;
    }
    // pclose waits for the command and returns a wait status, not the exit code; WEXITSTATUS has a
    // meaning only when WIFEXITED holds.
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace

TEST(KorvrcTool, BadScriptStopsTheBuildAndWritesNothing) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(testing::TempDir()) / "korvrc_tool";
    fs::create_directories(dir);
    const fs::path rc = dir / "bad.rc";
    const fs::path out = dir / "bad.cpp";
    // The directory can survive from an earlier run, and an old bad.cpp would make the last check
    // fail.
    fs::remove(out);
    // The stream is a temporary, destroyed at the end of this statement, so the script is flushed
    // and closed before the tool reads it.
    std::ofstream(rc) << "STRINGTABLE\nBEGIN\n  1, \"a\"\n  FOO\nEND\n";
    const RunResult r = run(std::string(KORVRC_PATH) + " " + rc.string() + " -o " + out.string());
    EXPECT_EQ(r.status, 1);
    // The comparison covers the whole output: one message, with the path as given on the command
    // line, and nothing else. FOO stands where a string id belongs and is therefore looked up as a
    // symbol.
    EXPECT_EQ(r.output, rc.string() + ":4: unknown symbol 'FOO'\n");
    EXPECT_FALSE(fs::exists(out));
}
