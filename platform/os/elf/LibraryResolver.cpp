#include "os/elf/LibraryResolver.hpp"

namespace korv::os::elf {

struct LibraryResolver::Impl {
    ResolverConfig config;
    std::vector<std::string> empty;
    std::string problem;
    std::size_t parses = 0;
};

LibraryResolver::LibraryResolver(ResolverConfig config) : impl_(std::make_unique<Impl>()) {
    impl_->config = std::move(config);
}

LibraryResolver::~LibraryResolver() = default;

// FIXME: the ELF reader and the search are not wired in yet; every program
// answers no libraries.
const std::vector<std::string>& LibraryResolver::librariesOf(int, const struct ::stat&,
                                                             std::string_view) {
    return impl_->empty;
}

std::size_t LibraryResolver::parseCount() const {
    return impl_->parses;
}

const std::string& LibraryResolver::lastProblem() const {
    return impl_->problem;
}

} // namespace korv::os::elf
