/*
 * Holds one process-wide pointer to the program's resource bundle: null until registered, and a
 * later registration replaces it.
 */
#include "res/ResourceData.hpp"

namespace korv::res {

namespace {
const Bundle*& userBundleSlot() {
    static const Bundle* bundle = nullptr;
    return bundle;
}
} // namespace

void registerUserBundle(const Bundle* bundle) {
    userBundleSlot() = bundle;
}
const Bundle* userBundle() {
    return userBundleSlot();
}

} // namespace korv::res
