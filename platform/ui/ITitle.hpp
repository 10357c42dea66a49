// The title-bar text of a frame: "object - view: number", each part present
// only when given (no view text: the object text alone).
#pragma once

#include "ui/IResourceLibrary.hpp"

#include <string>

class IFrameWindow;

class ITitle {
public:
    // A view text id of 0 means no view text; a view number of 0 means none.
    ITitle(IFrameWindow* frame, const IResourceId& objectText,
           const IResourceId& viewText = IResourceId(0), unsigned long viewNumber = 0);
    ITitle(IFrameWindow* frame, const char* objectText, const char* viewText = nullptr,
           unsigned long viewNumber = 0);
    ITitle(const ITitle&) = delete;
    ITitle& operator=(const ITitle&) = delete;
    ~ITitle();

    // The full text shown.
    std::string text() const;
    // Shows `view` as the view text ("" for none).
    ITitle& setViewText(const std::string& view);

private:
    void apply();
    IFrameWindow* frame_;
    std::string object_;
    std::string view_;
    unsigned long number_;
};
