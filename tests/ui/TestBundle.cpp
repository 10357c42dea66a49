/*
 * Supplies the UI tests with a small set of resources as constant tables, gathered in one bundle.
 * Tests can take the bundle itself or an IResourceLibrary made on it; both refer to the same
 * static data, which lasts as long as the program. Tables refer to each other by number only, so
 * related ids must be changed together. Strings lie in blocks of 16 counted from 1: text 1002 is
 * slot 10 of block 63, as 62 * 16 + 10 = 1002.
 */
#include "TestBundle.hpp"

namespace uitest_data {

namespace res = korv::res;

namespace {

// Text 1002 holds a u-umlaut in code page 850 (0x81).
const res::StringBundle kStrings[] = {
    {63,
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      "Test frame \x81"
      "ber",
      nullptr, nullptr, nullptr, nullptr, nullptr}},
    {626,
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      "Ki~ll", "E~xit", "~Help", nullptr, nullptr, nullptr}},
};

// A flat list in which the first number is the depth: rows at 1 belong to the last row at 0 above
// them. The key after the tab is only text; bindings are in kAccel, where Alt+P gives 5006 too.
const res::MenuItem kMenuItems[] = {
    {0, 5000, res::MIS_SUBMENU | res::MIS_TEXT, 0, "~Process"},
    {1, 5001, res::MIS_TEXT, 0, "E~xit\tAlt+X"},
    {0, 5002, res::MIS_SUBMENU | res::MIS_TEXT, 0, "~Help"},
    {1, 5003, res::MIS_TEXT, 0, "~General help...\tAlt+G"},
    {1, res::SC_HELPKEYS, res::MIS_SYSCOMMAND, 0, "~Keys help...\tAlt+K"},
    {1, 0xFFFF, res::MIS_SEPARATOR, res::MIA_DISABLED, nullptr},
    {1, 5007, res::MIS_TEXT, res::MIA_DISABLED, "~Disabled"},
    {1, 5006, res::MIS_TEXT, 0, "~Product information...\tAlt+P"},
};
const res::Menu kMenus[] = {{1002, kMenuItems, sizeof kMenuItems / sizeof kMenuItems[0]}};

// Entries match characters, not keys, so P and p each need a row.
constexpr unsigned kAltChar = res::AF_CHAR | res::AF_ALT;
// Alt+X only in upper case, so that the case rule shows.
const res::AccelEntry kAccel[] = {
    {kAltChar, 'P', 5006}, {kAltChar, 'p', 5006}, {kAltChar, 'X', 5001},
    {kAltChar, 'R', 1008}, {kAltChar, 'r', 1008}, {kAltChar | res::AF_SYSCOMMAND, 'q', 0x8013},
};
const res::AccelTable kAccelTables[] = {{1002, kAccel, sizeof kAccel / sizeof kAccel[0]}};

const unsigned char kPixels[4] = {1, 2, 3, 4};
// One byte per row, leftmost pixel in the highest bit: 0x40 is the second pixel of row 0.
const unsigned char kAnd[2] = {0x40, 0x00}; // pixel (1, 0) transparent
const unsigned char kXor[2] = {0x00, 0x00};
const res::Icon kIcons[] = {{1002,
                             2,
                             2,
                             1,
                             1,
                             {{0, 0, 0},
                              {0, 0, 128},
                              {0, 128, 0},
                              {0, 128, 128},
                              {128, 0, 0},
                              {128, 0, 128},
                              {128, 128, 0},
                              {128, 128, 128},
                              {204, 204, 204},
                              {0, 0, 255},
                              {0, 255, 0},
                              {0, 255, 255},
                              {255, 0, 0},
                              {255, 0, 255},
                              {255, 255, 0},
                              {255, 255, 255}},
                             kPixels,
                             kAnd,
                             kXor}};

// 6145 leads to the sub-table of that id in kSubTables.
const res::HelpItem kHelpItems[] = {{1002, 6145, 100}};
const res::HelpTable kHelpTables[] = {{6144, kHelpItems, 1}};
const res::HelpSubItem kSubItems[] = {{1000, 100}, {1001, 101}};
const res::HelpSubTable kSubTables[] = {{6145, kSubItems, 2}};

// Each count is written by hand after its table and must grow with it.
const res::Bundle kBundle = {kStrings,    2, kMenus,     1, kAccelTables, 1,
                             kHelpTables, 1, kSubTables, 1, kIcons,       1};

} // namespace

const res::Bundle& bundle() {
    return kBundle;
}
IResourceLibrary library() {
    return IResourceLibrary(&kBundle);
}

} // namespace uitest_data
