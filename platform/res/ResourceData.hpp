// The compiled form of a resource script: plain constant tables that the
// resource compiler (tools/korvrc) writes as C++ and IResourceLibrary reads.
// Nothing here depends on Qt.
#pragma once

namespace korv::res {

// Menu item styles and attributes, accelerator flags: the values the resource
// script's MIS_, MIA_ and AF_ symbols stand for.
inline constexpr unsigned MIS_TEXT = 0x0001;
inline constexpr unsigned MIS_BITMAP = 0x0002;
inline constexpr unsigned MIS_SEPARATOR = 0x0004;
inline constexpr unsigned MIS_SUBMENU = 0x0010;
inline constexpr unsigned MIS_SYSCOMMAND = 0x0040;
inline constexpr unsigned MIS_HELP = 0x0080;
inline constexpr unsigned MIS_STATIC = 0x0100;
inline constexpr unsigned MIS_BREAK = 0x0400;
inline constexpr unsigned MIA_NODISMISS = 0x0020;
inline constexpr unsigned MIA_FRAMED = 0x1000;
inline constexpr unsigned MIA_CHECKED = 0x2000;
inline constexpr unsigned MIA_DISABLED = 0x4000;
inline constexpr unsigned MIA_HILITED = 0x8000;

inline constexpr unsigned AF_CHAR = 0x0001;
inline constexpr unsigned AF_VIRTUALKEY = 0x0002;
inline constexpr unsigned AF_SCANCODE = 0x0004;
inline constexpr unsigned AF_SHIFT = 0x0008;
inline constexpr unsigned AF_CONTROL = 0x0010;
inline constexpr unsigned AF_ALT = 0x0020;
inline constexpr unsigned AF_LONEKEY = 0x0040;
inline constexpr unsigned AF_SYSCOMMAND = 0x0100;
inline constexpr unsigned AF_HELP = 0x0200;

// Virtual keys of AF_VIRTUALKEY entries: the function keys F1 to F12.
inline constexpr unsigned VK_F1 = 0x20;
inline constexpr unsigned VK_F12 = VK_F1 + 11;

inline constexpr unsigned SC_HELPKEYS = 0x8012;
inline constexpr unsigned SC_HELPINDEX = 0x8013;

// Resource and item ids are 16 bits, as the window system keeps them.
inline constexpr unsigned kMaxId = 0xFFFF;

// Strings come in bundles of 16: bundle b holds ids (b - 1) * 16 to (b - 1) * 16 + 15.
// texts[k] is the string with id (bundle - 1) * 16 + k, in code page 850, or
// nullptr when the script defines no such string.
inline constexpr unsigned kStringsPerBundle = 16;
struct StringBundle {
    unsigned bundle;
    const char* texts[kStringsPerBundle];
};

// A menu is flattened in script order. level 0 items are on the bar; the items
// of a MIS_SUBMENU item follow it at level + 1. A separator has text nullptr
// and the id kSeparatorId.
inline constexpr unsigned kSeparatorId = 0xFFFF;
struct MenuItem {
    unsigned level;
    unsigned id;
    unsigned style;
    unsigned attribute;
    const char* text; // code page 850, "~" marks the mnemonic, "\t" the hint
};
struct Menu {
    unsigned id;
    const MenuItem* items;
    unsigned count;
};

// key is the character (for AF_CHAR) or the virtual key code.
struct AccelEntry {
    unsigned flags;
    unsigned key;
    unsigned command;
};
struct AccelTable {
    unsigned id;
    const AccelEntry* entries;
    unsigned count;
};

struct HelpItem {
    unsigned window;
    unsigned subtable;
    unsigned extendedPanel;
};
struct HelpTable {
    unsigned id;
    const HelpItem* items;
    unsigned count;
};
struct HelpSubItem {
    unsigned window;
    unsigned panel;
};
struct HelpSubTable {
    unsigned id;
    const HelpSubItem* items;
    unsigned count;
};

// A colour icon: width x height colour indices into a 16-entry RGB palette,
// plus the AND and XOR masks (1 bit per pixel, most significant bit first,
// rows of (width + 7) / 8 bytes). Row 0 is the top row in all three.
// A pixel is transparent where AND is 1 and XOR is 0.
// The largest width and height of an icon: the compiler refuses a larger
// image, and the window library shows none larger.
inline constexpr unsigned kMaxIconSide = 256;
// The colours an icon may use.
inline constexpr unsigned kPaletteSize = 16;

struct Icon {
    unsigned id;
    unsigned width;
    unsigned height;
    unsigned hotX;
    unsigned hotY;
    unsigned char palette[kPaletteSize][3];
    const unsigned char* pixels;
    const unsigned char* andMask;
    const unsigned char* xorMask;
};

struct Bundle {
    const StringBundle* strings;
    unsigned stringBundleCount;
    const Menu* menus;
    unsigned menuCount;
    const AccelTable* accelTables;
    unsigned accelTableCount;
    const HelpTable* helpTables;
    unsigned helpTableCount;
    const HelpSubTable* helpSubTables;
    unsigned helpSubTableCount;
    const Icon* icons;
    unsigned iconCount;
};

// The program's own resources. The compiled resource file of the program calls
// registerUserBundle from a static initialiser; IApplication's
// userResourceLibrary() reads this bundle.
void registerUserBundle(const Bundle* bundle);
const Bundle* userBundle();

} // namespace korv::res
