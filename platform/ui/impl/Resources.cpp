/*
 * Finds a program's resources by type and id in a bundle of tables, and translates their text. A
 * library uses the bundle it was given or else the one from korv::res::userBundle(). contains
 * answers with a bool, whereas the load methods throw IAccessError through missing. Strings pass
 * from loadRawString through the conversion from code page 850 to UTF-8 and then to gettext; the
 * other load methods return references into the bundle itself, which has to outlive their use.
 */
#include "Internal.hpp"

#include "res/TextCodec.hpp"
#include "ui/IApplication.hpp"
#include "ui/IException.hpp"
#include "ui/IResourceLibrary.hpp"

#include <libintl.h>
#include <string>

namespace {

// Does not return, so callers may dereference their pointer right after the null test that leads
// here.
[[noreturn]] void missing(const char* kind, unsigned long id) {
    const std::string text =
        std::string("The program's resources hold no ") + kind + " " + std::to_string(id) + ".";
    throw IAccessError(text.c_str());
}

// A null table counts as empty whatever its count says. If an id occurs twice, the first entry is
// found.
template <class T> const T* findById(const T* items, unsigned count, unsigned long id) {
    if (items == nullptr) {
        return nullptr;
    }
    for (unsigned k = 0; k < count; ++k) {
        if (items[k].id == id) {
            return &items[k];
        }
    }
    return nullptr;
}

// Strings are stored in numbered groups, counted from 1. With n strings to a group, ids 0 to n - 1
// are in group 1, and id n is slot 0 of group 2. Groups may be absent or in any order, since they
// are searched by number; a null slot means there is no such string.
const char* findString(const korv::res::Bundle* b, unsigned long id) {
    if (b == nullptr || b->strings == nullptr) {
        return nullptr;
    }
    const unsigned long bundleNo = id / korv::res::kStringsPerBundle + 1;
    for (unsigned k = 0; k < b->stringBundleCount; ++k) {
        if (b->strings[k].bundle == bundleNo) {
            return b->strings[k].texts[id % korv::res::kStringsPerBundle];
        }
    }
    return nullptr;
}

} // namespace

IResourceLibrary::IResourceLibrary(const korv::res::Bundle* bundle) : bundle_(bundle) {}

const korv::res::Bundle* IResourceLibrary::bundle() const {
    // Asked anew at each call, and the result can still be null, so the callers test it.
    return bundle_ != nullptr ? bundle_ : korv::res::userBundle();
}

bool IResourceLibrary::contains(ResourceType type, unsigned long id) const {
    const korv::res::Bundle* b = bundle();
    if (b == nullptr) {
        return false;
    }
    switch (type) {
    case string:
        return findString(b, id) != nullptr;
    case menu:
        return findById(b->menus, b->menuCount, id) != nullptr;
    case acceleratorTable:
        return findById(b->accelTables, b->accelTableCount, id) != nullptr;
    case icon:
        return findById(b->icons, b->iconCount, id) != nullptr;
    case helpTable:
        return findById(b->helpTables, b->helpTableCount, id) != nullptr;
    case helpSubTable:
        return findById(b->helpSubTables, b->helpSubTableCount, id) != nullptr;
    }
    // Reached for a type outside the enumeration.
    return false;
}

// Returns the bytes as stored, still in code page 850.
std::string IResourceLibrary::loadRawString(unsigned long id) const {
    const char* s = findString(bundle(), id);
    if (s == nullptr) {
        missing("string", id);
    }
    return s;
}

std::string IResourceLibrary::loadString(unsigned long id) const {
    // Converted first, because the text itself is the key for the translation and tr works on
    // UTF-8 here.
    return korv::ui::translatedResourceText(korv::text::cp850ToUtf8(loadRawString(id)));
}

namespace korv::ui {

// Without a text domain or a translation the result is the argument's own pointer, so the argument
// must live as long as the result is used.
const char* tr(const char* english) {
    const std::string& domain = IApplication::current().program().textDomain;
    return domain.empty() ? english : ::dgettext(domain.c_str(), english);
}

std::string translatedResourceText(const std::string& utf8) {
    const std::size_t tab = utf8.find('\t');
    if (tab == std::string::npos) {
        return tr(utf8.c_str());
    }
    // Only the label is translated: "E~xit\tAlt+X" is looked up as "E~xit", and "\tAlt+X" is put
    // back unchanged, so the menus can still parse the key. The temporary passed to tr lives until
    // the whole expression is done, which covers a result that points into it.
    return tr(utf8.substr(0, tab).c_str()) + utf8.substr(tab);
}

} // namespace korv::ui

// A library without a bundle fails just as an unknown id does.
const korv::res::Menu& IResourceLibrary::loadMenu(unsigned long id) const {
    const korv::res::Bundle* b = bundle();
    const auto* m = b != nullptr ? findById(b->menus, b->menuCount, id) : nullptr;
    if (m == nullptr) {
        missing("menu", id);
    }
    return *m;
}

const korv::res::AccelTable& IResourceLibrary::loadAccelTable(unsigned long id) const {
    const korv::res::Bundle* b = bundle();
    const auto* t = b != nullptr ? findById(b->accelTables, b->accelTableCount, id) : nullptr;
    if (t == nullptr) {
        missing("accelerator table", id);
    }
    return *t;
}

const korv::res::Icon& IResourceLibrary::loadIcon(unsigned long id) const {
    const korv::res::Bundle* b = bundle();
    const auto* i = b != nullptr ? findById(b->icons, b->iconCount, id) : nullptr;
    if (i == nullptr) {
        missing("icon", id);
    }
    return *i;
}

const korv::res::HelpTable& IResourceLibrary::loadHelpTable(unsigned long id) const {
    const korv::res::Bundle* b = bundle();
    const auto* t = b != nullptr ? findById(b->helpTables, b->helpTableCount, id) : nullptr;
    if (t == nullptr) {
        missing("help table", id);
    }
    return *t;
}

// Help subtables are searched apart from help tables, so the same id can name one of each.
const korv::res::HelpSubTable& IResourceLibrary::loadHelpSubTable(unsigned long id) const {
    const korv::res::Bundle* b = bundle();
    const auto* t = b != nullptr ? findById(b->helpSubTables, b->helpSubTableCount, id) : nullptr;
    if (t == nullptr) {
        missing("help subtable", id);
    }
    return *t;
}
