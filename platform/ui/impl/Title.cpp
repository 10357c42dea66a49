// The title of a frame window: object text, view text and view number.
#include "Internal.hpp"
#include "ui/ITitle.hpp"

using namespace korv::ui;

namespace {
// Id 0 gives an empty string without touching the resource library, so text() leaves that part
// out.
std::string resourceText(const IResourceId& id) {
    if (id.id() == 0) {
        return {};
    }
    return id.resourceLibrary().loadString(id.id());
}
} // namespace

ITitle::ITitle(IFrameWindow* frame, const IResourceId& objectText, const IResourceId& viewText,
               unsigned long viewNumber)
    : frame_(frame), object_(resourceText(objectText)), view_(resourceText(viewText)),
      number_(viewNumber) {
    apply();
}

ITitle::ITitle(IFrameWindow* frame, const char* objectText, const char* viewText,
               unsigned long viewNumber)
    : frame_(frame), object_(objectText != nullptr ? objectText : ""),
      view_(viewText != nullptr ? viewText : ""), number_(viewNumber) {
    apply();
}

ITitle::~ITitle() = default;

// Joins only the parts that are present: object "Editor", view "notes" and number 2 give "Editor -
// notes:2". An empty object also drops the dash, giving "notes:2", and number 0 drops the suffix.
std::string ITitle::text() const {
    std::string t = object_;
    if (!view_.empty()) {
        t += (t.empty() ? "" : " - ") + view_;
    }
    if (number_ != 0) {
        t += ":" + std::to_string(number_);
    }
    return t;
}

ITitle& ITitle::setViewText(const std::string& view) {
    view_ = view;
    apply();
    return *this;
}

// Must run after each change to a part, since the frame is handed finished text. With a null frame
// the parts are only stored.
void ITitle::apply() {
    if (frame_ != nullptr) {
        frame_->setTitleText(text().c_str());
    }
}
