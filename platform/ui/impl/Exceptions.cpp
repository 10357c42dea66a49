/*
 * Gathers an error's texts and source locations as it travels, appending them in order, so the
 * newest text is the last. text() counts back from that newest one and what() returns it, while
 * report() prints the oldest first. A separate rejected flag is set and read through free
 * functions.
 */
#include "Internal.hpp"

#include <cstdio>

IExceptionLocation::IExceptionLocation(const char* fileName, const char* functionName,
                                       unsigned long lineNumber)
    : file_(fileName != nullptr ? fileName : ""),
      function_(functionName != nullptr ? functionName : ""), line_(lineNumber) {}

IException::IException(const char* text, unsigned long errorId, Severity severity)
    : errorId_(errorId), severity_(severity) {
    if (text != nullptr) {
        texts_.emplace_back(text);
    }
}

IException::~IException() = default;

const char* IException::name() const {
    return "IException";
}

IException& IException::addText(const char* text) {
    // Null still adds an empty entry here and so shifts the indexes of text(), whereas the
    // constructor adds nothing for null.
    texts_.emplace_back(text != nullptr ? text : "");
    return *this;
}

const char* IException::text(unsigned long indexFromTop) const {
    if (indexFromTop >= texts_.size()) {
        return "";
    }
    // With three texts, index 0 gives texts_[2]. The check above keeps the unsigned subtraction
    // from wrapping.
    return texts_[texts_.size() - 1 - indexFromTop].c_str();
}

IException& IException::addLocation(const IExceptionLocation& location) {
    locations_.push_back(location);
    return *this;
}

std::string IException::report() const {
    std::string out = name();
    out += '\n';
    for (const std::string& t : texts_) {
        out += "  " + t + '\n';
    }
    for (const IExceptionLocation& l : locations_) {
        out += std::string("  at ") + l.functionName() + " (" + l.fileName() + ":" +
               std::to_string(l.lineNumber()) + ")\n";
    }
    return out;
}

const char* IException::what() const noexcept {
    // The pointer is good only until another text is added.
    return texts_.empty() ? name() : texts_.back().c_str();
}

struct IExceptionAccess {
    static bool& rejected(IException& e) { return e.rejected_; }
    static bool rejected(const IException& e) { return e.rejected_; }
};

namespace korv::ui {
void markRejected(IException& e) {
    IExceptionAccess::rejected(e) = true;
}
bool isRejected(const IException& e) {
    return IExceptionAccess::rejected(e);
}
} // namespace korv::ui
