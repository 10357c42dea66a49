// Resources compiled into the program (see res/ResourceData.hpp), loaded by
// type and id.
#pragma once

#include "res/ResourceData.hpp"

#include <string>

class IResourceLibrary {
public:
    enum ResourceType { string, menu, acceleratorTable, icon, helpTable, helpSubTable };

    // A library over the given bundle. nullptr stands for the program's own
    // bundle (korv::res::userBundle()), looked up on every use.
    explicit IResourceLibrary(const korv::res::Bundle* bundle = nullptr);

    const korv::res::Bundle* bundle() const;
    bool contains(ResourceType type, unsigned long id) const;

    // The string as UTF-8, converted from code page 850. Throws IAccessError
    // when the library has no such string.
    std::string loadString(unsigned long id) const;
    // The string as stored (code page 850).
    std::string loadRawString(unsigned long id) const;
    // The other tables; each throws IAccessError when the id is missing.
    const korv::res::Menu& loadMenu(unsigned long id) const;
    const korv::res::AccelTable& loadAccelTable(unsigned long id) const;
    const korv::res::Icon& loadIcon(unsigned long id) const;
    const korv::res::HelpTable& loadHelpTable(unsigned long id) const;
    const korv::res::HelpSubTable& loadHelpSubTable(unsigned long id) const;

private:
    const korv::res::Bundle* bundle_;
};

// A resource id together with the library it is loaded from; the default is
// the program's own library.
class IResourceId {
public:
    IResourceId(unsigned long id) : id_(id) {}
    IResourceId(unsigned long id, const IResourceLibrary& library) : id_(id), lib_(library) {}
    unsigned long id() const { return id_; }
    operator unsigned long() const { return id_; }
    const IResourceLibrary& resourceLibrary() const { return lib_; }

private:
    unsigned long id_;
    IResourceLibrary lib_;
};
