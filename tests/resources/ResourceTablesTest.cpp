// The program's compiled resources, loaded as the program loads them: through
// the user resource library that korvelin.rc registers.
#include "korvelin.h"

#include "res/ResourceData.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IHandler.hpp"
#include "ui/IResourceLibrary.hpp"
#include "ui/testing/UiTesting.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace korv::res;

namespace {

// The library is built on first use and then shared by the tests, so the references they take from
// its load calls never depend on a temporary library object.
const IResourceLibrary& library() {
    static const IResourceLibrary lib; // the program's own bundle
    return lib;
}

struct StringRow {
    unsigned long id;
    const char* text;
};

} // namespace

TEST(Resources, EveryTextLoadsWithItsTildes) {
    const StringRow rows[] = {
        {STR_PRODINFO_TITLE, "Halvane - KORVELIN v1.2 Product Info"},
        {STR_MAIN_TITLE, "Halvane - KORVELIN v1.2"},
        {STR_PRODUCT, "KORVELIN v1.2"},
        {STR_OK, "Ok"},
        {STR_KILL, "Ki~ll"},
        {STR_EXIT, "E~xit"},
        {STR_HELP, "~Help"},
        {STR_PROCESSES, "Processes :"},
        {STR_PROCINFO, "Process Info :"},
        {STR_REFRESH, "~Refresh"},
        {STR_FIND, "Find :"},
        {STR_CANCEL, "Cancel"},
    };
    for (const StringRow& r : rows) {
        // Both ways of loading must give the same text, with the tilde that marks the mnemonic
        // still in it: neither may strip it.
        EXPECT_EQ(library().loadRawString(r.id), r.text) << r.id;
        EXPECT_EQ(library().loadString(r.id), r.text) << r.id;
    }
    // Nothing else: the ids beside them are empty.
    for (unsigned long id : {999ul, 1001ul, 1003ul, 10001ul, 10009ul, 10018ul}) {
        // These ids are empty slots inside bundles that do exist: 999, 1001 and 1003 lie in the
        // bundle of 1000, the others in those of 10000 and 10016. So contains() has to look at the
        // slot itself and not just find the bundle.
        EXPECT_FALSE(library().contains(IResourceLibrary::string, id)) << id;
    }
}

TEST(Resources, StringsAreInBundlesOfSixteen) {
    // An id's bundle is id / 16 + 1 and its slot id % 16. For 1000 that is 62 + 1 = 63 and slot 8,
    // as bundle 63 starts at 62 * 16 = 992. Just the bundles that hold a text are stored, in
    // ascending order, so three cover ids from 1000 up to those past 10016.
    const Bundle* b = library().bundle();
    ASSERT_NE(b, nullptr);
    // The indexes used below rely on this count, so a wrong one must stop the test.
    ASSERT_EQ(b->stringBundleCount, 3u);
    EXPECT_EQ(b->strings[0].bundle, 63u);
    EXPECT_STREQ(b->strings[0].texts[1000 - 992], "Halvane - KORVELIN v1.2 Product Info");
    EXPECT_EQ(b->strings[1].bundle, 626u);
    // 10015 is slot 15, the last of bundle 626 (10000 to 10015), so the very next id, 10016, opens
    // bundle 627 at slot 0.
    EXPECT_STREQ(b->strings[1].texts[10015 - 10000], "~Refresh");
    // The Find frame's texts open the next bundle.
    EXPECT_EQ(b->strings[2].bundle, 627u);
    EXPECT_STREQ(b->strings[2].texts[10016 - 10016], "Find :");
}

TEST(Resources, ActionBarMenuHasItsItemsInOrder) {
    const Menu& m = library().loadMenu(MENU_KORVELIN);
    // One expected item. The menu is stored flat, each submenu's items directly after it and one
    // level deeper; a null text marks a separator.
    struct Row {
        unsigned level, id, style, attribute;
        const char* text;
    };
    const Row rows[] = {
        {0, 5000, MIS_SUBMENU | MIS_TEXT, 0, "~Process"},
        {1, 1009, MIS_TEXT, 0, "End ~tree...\tCtrl+T"},
        {1, 5007, MIS_TEXT, 0, "~Find...\tCtrl+F"},
        {1, 5008, MIS_TEXT, 0, "Find ~next\tF3"},
        {1, 5010, MIS_TEXT, 0, "~Busiest\tCtrl+B"},
        {1, 5011, MIS_TEXT, 0, "~Largest\tCtrl+M"},
        {1, 5020, MIS_TEXT, 0, "~Pause\tCtrl+P"},
        {1, 5021, MIS_TEXT, 0, "C~ontinue\tCtrl+O"},
        {1, 5022, MIS_TEXT, 0, "Lo~wer priority\tCtrl+L"},
        {1, 5023, MIS_TEXT, 0, "Refresh ~every 2 seconds"},
        {1, 5030, MIS_TEXT, 0, "~Connect to..."},
        {1, 0xFFFF, MIS_SEPARATOR, MIA_DISABLED, nullptr},
        {1, 5001, MIS_TEXT, 0, "E~xit\tAlt+X"},
        {0, 5002, MIS_SUBMENU | MIS_TEXT, 0, "~Help"},
        {1, 5003, MIS_TEXT, 0, "~General help...\tAlt+G"},
        {1, 0x8012, MIS_SYSCOMMAND, 0, "~Keys help...\tAlt+K"},
        {1, 0x8013, MIS_SYSCOMMAND, 0, "Help ~index...\tAlt+I"},
        {1, 0xFFFF, MIS_SEPARATOR, MIA_DISABLED, nullptr},
        {1, 5006, MIS_TEXT, 0, "~Product information...\tAlt+P"},
    };
    // Checked first because the loop runs to m.count: with more items than expected it would read
    // past the end of rows.
    ASSERT_EQ(m.count, std::size(rows));
    for (unsigned i = 0; i < m.count; ++i) {
        EXPECT_EQ(m.items[i].level, rows[i].level) << i;
        EXPECT_EQ(m.items[i].id, rows[i].id) << i;
        EXPECT_EQ(m.items[i].style, rows[i].style) << i;
        EXPECT_EQ(m.items[i].attribute, rows[i].attribute) << i;
        // A separator's text must be a null pointer, not an empty string, so that code reading the
        // menu can tell by the pointer alone.
        if (rows[i].text == nullptr) {
            EXPECT_EQ(m.items[i].text, nullptr) << i;
        } else {
            EXPECT_STREQ(m.items[i].text, rows[i].text) << i;
        }
    }
}

namespace {

// Letter, command and modifier of each pair of accelerators, in table order.
struct AccelPair {
    // The upper-case letter; the tests work out the lower-case one from it.
    char letter;
    unsigned command;
    unsigned modifier; // AF_ALT or AF_CONTROL
};
// The order is part of the test: pair i must be entries 2i (upper case) and 2i + 1 (lower case),
// so 'X' is entry 0 and 'T' entry 16. The rest of the table starts at entry 18, and a pair added
// here moves all of it. G and H both send 5003, which is allowed, as only keys must be unique.
constexpr std::array<AccelPair, 9> kAccelerators = {{
    {'X', 5001, AF_ALT},
    {'G', 5003, AF_ALT},
    {'K', 5004, AF_ALT},
    {'I', 5005, AF_ALT},
    {'P', 5006, AF_ALT},
    {'H', 5003, AF_ALT},
    {'R', 1008, AF_ALT},
    {'L', 1003, AF_ALT},
    {'T', 1009, AF_CONTROL},
}};

// Keeps the ids of the commands in the order they arrive, repeats included. Comparing the whole
// list therefore also proves that a key which should do nothing sent nothing.
class CommandRecorder : public ICommandHandler {
public:
    Boolean command(ICommandEvent& event) override {
        commands.push_back(event.commandId());
        return true;
    }
    std::vector<unsigned long> commands;
};

// A base class and not a member or a call in the constructor body: bases are built before members,
// so the UI is started before AcceleratedFrame creates its window.
struct UiStarted {
    UiStarted() { korv::uitest::init(); }
};

// The main window's frame with its accelerator table, shown and focused, and
// the commands it receives.
struct AcceleratedFrame : UiStarted {
    // The accelerator style asks for the key table, and no table is passed in; the frame has to
    // find its own, so the tests cover that lookup too.
    IFrameWindow frame{IResourceId(WND_KORVELIN), IWindow::desktopWindow(), nullptr,
                       IRectangle(0, 0, 300, 200),
                       IFrameWindow::titleBar | IFrameWindow::accelerator};
    CommandRecorder recorder;

    AcceleratedFrame() {
        // The recorder is attached before the frame is shown, and the events of showing and
        // focusing are worked off at the end, so a test starts with a focused window and an empty
        // queue.
        recorder.handleEventsFor(&frame);
        frame.show();
        frame.setFocus();
        korv::uitest::processEvents();
    }
};

} // namespace

TEST(Resources, AcceleratorTableHoldsBothCasesOfEachLetterInOrder) {
    // The whole table has 33 entries: 18 for the nine letter pairs, then 9 and 6 that the next two
    // tests check. A new key needs the 15 changed here and in the next test.
    const AccelTable& t = library().loadAccelTable(ACCEL_KORVELIN);
    // The letters first; Find, Find next and Copy follow them.
    ASSERT_EQ(t.count, 2 * kAccelerators.size() + 15);
    for (unsigned i = 0; i < kAccelerators.size(); ++i) {
        const auto [letter, command, modifier] = kAccelerators[i];
        const AccelEntry& upper = t.entries[2 * i];
        const AccelEntry& lower = t.entries[2 * i + 1];
        EXPECT_EQ(upper.key, unsigned(letter)) << letter;
        // The distance between the cases is added to the letter: 'X' is 88, and 88 - 65 + 97 = 120
        // is 'x'.
        EXPECT_EQ(lower.key, unsigned(letter - 'A' + 'a')) << letter;
        for (const AccelEntry* e : {&upper, &lower}) {
            EXPECT_EQ(e->flags, AF_CHAR | modifier) << letter;
            EXPECT_EQ(e->command, command) << letter;
        }
    }
}

// After the Alt letters: Find (Ctrl+F), Find next (F3), Copy (Ctrl+C).
TEST(Resources, FindFindNextAndCopyHaveTheirKeys) {
    const AccelTable& t = library().loadAccelTable(ACCEL_KORVELIN);
    ASSERT_EQ(t.count, 2 * kAccelerators.size() + 15);
    // Each row is flags, key, command. Four letters in both cases and F3 make 9 entries, at 18 to
    // 26 of the table. F3 is a virtual key without a case, so it has one entry; function key codes
    // are consecutive, which makes VK_F1 + 2 the third.
    const AccelEntry expected[] = {
        {AF_CHAR | AF_CONTROL, 'F', MI_FIND},    {AF_CHAR | AF_CONTROL, 'f', MI_FIND},
        {AF_VIRTUALKEY, VK_F1 + 2, MI_FINDNEXT}, {AF_CHAR | AF_CONTROL, 'B', MI_BUSIEST},
        {AF_CHAR | AF_CONTROL, 'b', MI_BUSIEST}, {AF_CHAR | AF_CONTROL, 'M', MI_LARGEST},
        {AF_CHAR | AF_CONTROL, 'm', MI_LARGEST}, {AF_CHAR | AF_CONTROL, 'C', MI_COPY},
        {AF_CHAR | AF_CONTROL, 'c', MI_COPY},
    };
    for (unsigned i = 0; i < std::size(expected); ++i) {
        const AccelEntry& e = t.entries[2 * kAccelerators.size() + i];
        EXPECT_EQ(e.flags, expected[i].flags) << i;
        EXPECT_EQ(e.key, expected[i].key) << i;
        EXPECT_EQ(e.command, expected[i].command) << i;
    }

    AcceleratedFrame shown;
    IFrameWindow& frame = shown.frame;
    const CommandRecorder& recorder = shown.recorder;
    // The keys mix lower and upper case so that entries of both kinds are used, and they follow
    // another order than the table's.
    korv::uitest::sendKey(frame, 'f', korv::uitest::control);
    korv::uitest::sendKey(frame, korv::uitest::keyF3);
    korv::uitest::sendKey(frame, korv::uitest::keyF3, korv::uitest::shift); // not F3 alone
    korv::uitest::sendKey(frame, 'c', korv::uitest::control);
    korv::uitest::sendKey(frame, 'b', korv::uitest::control);
    korv::uitest::sendKey(frame, 'M', korv::uitest::control);
    korv::uitest::sendKey(frame, 'f'); // no Ctrl: no command
    korv::uitest::sendKey(frame, 'm'); // nor here
    // The queue must be worked off before the comparison, or a late command, wanted or not, would
    // be overlooked.
    korv::uitest::processEvents();
    // Eight keys were sent and five commands are expected: Shift+F3 and the plain f and m must
    // send none, so the modifiers have to match exactly.
    EXPECT_EQ(recorder.commands,
              (std::vector<unsigned long>{MI_FIND, MI_FINDNEXT, MI_COPY, MI_BUSIEST, MI_LARGEST}));
}

// After Copy: Pause (Ctrl+P), Continue (Ctrl+O), Lower priority (Ctrl+L).
TEST(Resources, PauseContinueAndLowerPriorityHaveTheirKeys) {
    const AccelTable& t = library().loadAccelTable(ACCEL_KORVELIN);
    const AccelEntry expected[] = {
        {AF_CHAR | AF_CONTROL, 'P', MI_PAUSE},
        {AF_CHAR | AF_CONTROL, 'p', MI_PAUSE},
        {AF_CHAR | AF_CONTROL, 'O', MI_CONTINUE},
        {AF_CHAR | AF_CONTROL, 'o', MI_CONTINUE},
        {AF_CHAR | AF_CONTROL, 'L', MI_LOWERPRIORITY},
        {AF_CHAR | AF_CONTROL, 'l', MI_LOWERPRIORITY},
    };
    // After the letters, Find, Find next, Busiest, Largest and Copy.
    constexpr std::size_t kBefore = 9;
    // 18 + 9 + 6 = 33, so these six entries, 27 to 32, must also be the last ones in the table.
    ASSERT_EQ(t.count, 2 * kAccelerators.size() + kBefore + std::size(expected));
    for (unsigned i = 0; i < std::size(expected); ++i) {
        const AccelEntry& e = t.entries[2 * kAccelerators.size() + kBefore + i];
        EXPECT_EQ(e.flags, expected[i].flags) << i;
        EXPECT_EQ(e.key, expected[i].key) << i;
        EXPECT_EQ(e.command, expected[i].command) << i;
    }
    AcceleratedFrame shown;
    for (const char key : {'p', 'O', 'l'}) {
        korv::uitest::sendKey(shown.frame, static_cast<unsigned>(key), korv::uitest::control);
    }
    // The same letter with another modifier must reach another command: Ctrl+P pauses, Alt+P does
    // not.
    korv::uitest::sendKey(shown.frame, 'p', korv::uitest::alt); // Alt+P: product information
    korv::uitest::processEvents();
    EXPECT_EQ(shown.recorder.commands,
              (std::vector<unsigned long>{MI_PAUSE, MI_CONTINUE, MI_LOWERPRIORITY, MI_PRODINFO}));
}

// No key sends two commands, and in each menu no two items share a mnemonic.
TEST(Resources, NoKeyOrMnemonicIsTakenTwice) {
    const AccelTable& t = library().loadAccelTable(ACCEL_KORVELIN);
    // The flags belong to the key's identity: 'p' is in the table once with Alt and once with
    // Ctrl, and that is no clash. emplace() reports false when the pair is already there.
    std::set<std::pair<unsigned, unsigned>> keys;
    for (unsigned i = 0; i < t.count; ++i) {
        EXPECT_TRUE(keys.emplace(t.entries[i].flags, t.entries[i].key).second)
            << "key " << t.entries[i].key << " with flags " << t.entries[i].flags << " twice";
    }
    for (const unsigned menuId : {MENU_KORVELIN, MENU_PROCESS_POPUP}) {
        const Menu& m = library().loadMenu(menuId);
        // The mnemonics of each level's items, by the submenu they are in.
        std::map<unsigned, std::set<char>> seen;
        // Group 0 is the action bar itself. A submenu's group is its index plus 1, so that the one
        // at index 0 does not fall into group 0: in the main menu Process is group 1 and Help, at
        // index 13, group 14. Only level 0 starts a new group, so deeper levels would be counted
        // with the submenu above them.
        unsigned submenu = 0;
        for (unsigned i = 0; i < m.count; ++i) {
            const MenuItem& item = m.items[i];
            if (item.level == 0 && (item.style & MIS_SUBMENU) != 0) {
                submenu = i + 1;
            }
            const char* tilde = item.text != nullptr ? std::strchr(item.text, '~') : nullptr;
            // Separators have no text, some items may have no mnemonic, and a tilde at the very
            // end marks no letter; none of these can clash.
            if (tilde == nullptr || tilde[1] == '\0') {
                continue;
            }
            const unsigned group = item.level == 0 ? 0 : submenu;
            // Mnemonics are compared without regard to case. Process, Pause and Product
            // information all give 'p' but lie in groups 0, 1 and 14, so they do not clash.
            const char letter =
                static_cast<char>(std::tolower(static_cast<unsigned char>(tilde[1])));
            EXPECT_TRUE(seen[group].insert(letter).second)
                << "menu " << menuId << ": mnemonic " << letter << " twice, again in " << item.text;
        }
    }
}

TEST(Resources, BothCasesOfEachLetterSendTheirCommand) {
    AcceleratedFrame shown;
    IFrameWindow& frame = shown.frame;
    const CommandRecorder& recorder = shown.recorder;

    std::vector<unsigned long> expected;
    for (const auto& [letter, command, modifier] : kAccelerators) {
        // The table's modifier flag and the test driver's key state are separate sets of
        // constants, so one is translated into the other.
        const unsigned held = modifier == AF_ALT ? korv::uitest::alt : korv::uitest::control;
        korv::uitest::sendKey(frame, static_cast<unsigned>(letter), held);
        korv::uitest::sendKey(frame, static_cast<unsigned>(letter - 'A' + 'a'), held);
        // Added twice, once for each case, so the nine pairs must give 18 commands in the order
        // sent.
        expected.push_back(command);
        expected.push_back(command);
    }
    korv::uitest::processEvents();
    EXPECT_EQ(recorder.commands, expected);
}

TEST(Resources, HelpTableNamesTheMainWindowsSubtableAndPanel) {
    const HelpTable& t = library().loadHelpTable(HT_KORVELIN);
    // The checks below read items[0], so an empty table must stop the test here.
    ASSERT_EQ(t.count, 1u);
    EXPECT_EQ(t.items[0].window, 1002u);
    EXPECT_EQ(t.items[0].subtable, 6145u);
    EXPECT_EQ(t.items[0].extendedPanel, 100u);
}

TEST(Resources, HelpSubtableHoldsItsItemsInOrder) {
    // Pairs are window and panel. The window may also be a menu command, such as 5010 or 5020 to
    // 5023, and several windows may share a panel, as 1021 and 1023 to 1025 do with 140.
    const HelpSubTable& t = library().loadHelpSubTable(HST_KORVELIN);
    // The main window's, then the Find frame's and the Connect frame's panel
    // and controls.
    const std::vector<std::pair<unsigned, unsigned>> expected = {
        {1000, 100}, {1001, 101}, {1008, 102}, {1003, 103}, {1002, 104}, {1004, 105},
        {1005, 106}, {1009, 107}, {5010, 120}, {5011, 121}, {5020, 130}, {5021, 131},
        {5022, 132}, {5023, 133}, {1011, 108}, {1013, 108}, {1014, 108}, {1015, 108},
        {1021, 140}, {1023, 140}, {1024, 140}, {1025, 140},
    };
    // Copying the items into a vector lets one comparison check number, order and values together,
    // and gtest prints both lists if they differ.
    std::vector<std::pair<unsigned, unsigned>> items;
    for (unsigned i = 0; i < t.count; ++i) {
        items.emplace_back(t.items[i].window, t.items[i].panel);
    }
    EXPECT_EQ(items, expected);
}

TEST(Resources, IconIsThirtyTwoSquareInTheSixteenColourPalette) {
    const Icon& icon = library().loadIcon(ICO_KORVELIN);
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    EXPECT_EQ(icon.hotX, 16u);
    EXPECT_EQ(icon.hotY, 16u);
    // Components are red, green, blue. The order must agree with the indexes the resource compiler
    // assigns, as in the parser's XPM test, where blue is 9, red 12 and yellow 14: pixels hold
    // just the index, so a swapped entry would recolour the icon.
    const unsigned char palette[16][3] = {
        {0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
        {128, 0, 0},     {128, 0, 128}, {128, 128, 0}, {128, 128, 128},
        {204, 204, 204}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
        {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255},
    };
    for (int c = 0; c < 16; ++c) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(icon.palette[c][k], palette[c][k]) << "colour " << c;
        }
    }
    // Every pixel is a palette index; transparent pixels (AND 1, XOR 0) carry 0.
    unsigned transparent = 0;
    for (unsigned y = 0; y < 32; ++y) {
        for (unsigned x = 0; x < 32; ++x) {
            // Pixels take a byte each, row by row. The masks take a bit each, 32 / 8 = 4 bytes a
            // row with the leftmost pixel in the highest bit: x 10, y 2 is byte 2 * 4 + 1 = 9, bit
            // 7 - 2 = 5.
            const unsigned char pixel = icon.pixels[y * 32 + x];
            const bool andBit = (icon.andMask[y * 4 + x / 8] >> (7 - x % 8)) & 1;
            const bool xorBit = (icon.xorMask[y * 4 + x / 8] >> (7 - x % 8)) & 1;
            EXPECT_LT(pixel, 16u);
            // The XOR mask must be 0 everywhere, for opaque and transparent pixels alike.
            EXPECT_FALSE(xorBit);
            if (andBit) {
                ++transparent;
                EXPECT_EQ(pixel, 0u);
            }
        }
    }
    // The corners are cut: the icon is not a plain square.
    EXPECT_GT(transparent, 0u);
    // The upper limit is 512 of the 1024 pixels, so an icon that is mostly transparent, as a
    // misread mask could make it, fails too.
    EXPECT_LT(transparent, 32u * 32u / 2);
}
