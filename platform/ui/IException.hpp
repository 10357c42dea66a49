// The library's exceptions. An exception carries a stack of texts: text(0) is
// the newest (the top), text(textCount() - 1) the oldest, the one it was raised
// with. The window layer adds the places an exception passed through.
#pragma once

#include <exception>
#include <string>
#include <vector>

class IExceptionLocation {
public:
    IExceptionLocation(const char* fileName = nullptr, const char* functionName = nullptr,
                       unsigned long lineNumber = 0);
    const char* fileName() const { return file_.c_str(); }
    const char* functionName() const { return function_.c_str(); }
    unsigned long lineNumber() const { return line_; }

private:
    std::string file_;
    std::string function_;
    unsigned long line_;
};

#define IEXCEPTION_LOCATION() IExceptionLocation(__FILE__, __func__, __LINE__)

class IException : public std::exception {
public:
    enum Severity { recoverable, unrecoverable };

    // text may be nullptr: an exception without texts.
    explicit IException(const char* text = nullptr, unsigned long errorId = 0,
                        Severity severity = recoverable);
    IException(const IException&) = default;
    IException& operator=(const IException&) = default;
    ~IException() override;

    // The class name, for example "IException" or "IAccessError".
    virtual const char* name() const;

    // Pushes a text on top of the stack.
    IException& addText(const char* text);
    IException& setText(const char* text) { return addText(text); }
    unsigned long textCount() const { return static_cast<unsigned long>(texts_.size()); }
    // Counted from the top; an index past the bottom answers "".
    const char* text(unsigned long indexFromTop = 0) const;

    IException& addLocation(const IExceptionLocation& location);
    unsigned long locationCount() const { return static_cast<unsigned long>(locations_.size()); }

    unsigned long errorId() const { return errorId_; }
    IException& setErrorId(unsigned long id) {
        errorId_ = id;
        return *this;
    }
    bool isRecoverable() const { return severity_ == recoverable; }
    IException& setSeverity(Severity s) {
        severity_ = s;
        return *this;
    }

    // The name, the texts from oldest to newest and the locations, one a line.
    std::string report() const;
    // The newest text, or the class name when there is none.
    const char* what() const noexcept override;

private:
    friend struct IExceptionAccess;
    std::vector<std::string> texts_; // bottom (oldest) first
    std::vector<IExceptionLocation> locations_;
    unsigned long errorId_;
    Severity severity_;
    // Set once the window layer has offered the exception to the exception
    // function and it was not handled: outer dispatch levels then let it pass
    // (the rule in full: platform/ui/impl/Window.cpp, offerException).
    bool rejected_ = false;
};

#define KORV_DECLARE_EXCEPTION(Child, Parent)                                                      \
    class Child : public Parent {                                                                  \
    public:                                                                                        \
        explicit Child(const char* text = nullptr, unsigned long errorId = 0,                      \
                       Severity severity = recoverable)                                            \
            : Parent(text, errorId, severity) {}                                                   \
        const char* name() const override { return #Child; }                                       \
    }

// A resource, file, profile entry or window that cannot be reached.
KORV_DECLARE_EXCEPTION(IAccessError, IException);
// A hardware or device failure.
KORV_DECLARE_EXCEPTION(IDeviceError, IException);
// An argument that the operation cannot take.
KORV_DECLARE_EXCEPTION(IInvalidParameter, IException);
// An operation that is not valid in the object's current state.
KORV_DECLARE_EXCEPTION(IInvalidRequest, IException);
// Memory or a system resource ran out.
KORV_DECLARE_EXCEPTION(IResourceExhausted, IException);
KORV_DECLARE_EXCEPTION(IOutOfMemory, IResourceExhausted);
KORV_DECLARE_EXCEPTION(IOutOfSystemResource, IResourceExhausted);
KORV_DECLARE_EXCEPTION(IOutOfWindowResource, IResourceExhausted);
