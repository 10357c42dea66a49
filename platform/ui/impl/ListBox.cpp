// List boxes: a view over lines the list box keeps itself.
//
// A process list holds tens of thousands of lines, so a line costs one small
// record and its bytes: the leading blanks are a count (a tree drawn by
// indentation puts many of them in front of deep lines) and the rest of the
// text lies in one string with the others. The view learns of appended lines
// in one batch, every line has the height of the first, and the widest line
// is measured once per batch on the few lines that can be the widest, so that
// filling the list costs little more than copying the texts.
#include "Internal.hpp"
#include "res/TextCodec.hpp"
#include "ui/IEvent.hpp"
#include "ui/IListBox.hpp"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korv::ui {
namespace {

class LineModel final : public QAbstractListModel {
public:
    struct Line {
        std::size_t offset; // of the text after the blanks, in text_
        std::uint32_t length;
        std::uint32_t blanks;
    };

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(announced_);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(announced_)) {
            return {};
        }
        const auto row = static_cast<std::size_t>(index.row());
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            return shown(row);
        }
        if (role == Qt::AccessibleDescriptionRole) {
            return description(row);
        }
        return {};
    }

    std::size_t count() const { return lines_.size(); }
    const Line& line(std::size_t i) const { return lines_[i]; }
    std::string_view rest(std::size_t i) const {
        return {text_.data() + lines_[i].offset, lines_[i].length};
    }
    std::string text(std::size_t i) const {
        std::string t(lines_[i].blanks, ' ');
        t.append(rest(i));
        return t;
    }
    QString shown(std::size_t i) const {
        const std::string_view r = rest(i);
        return QString(static_cast<qsizetype>(lines_[i].blanks), QLatin1Char(' ')) +
               QString::fromUtf8(r.data(), static_cast<qsizetype>(r.size()));
    }

    // What a screen reader says of line i besides its text: its own text if
    // it was given one, else what the describer answers when asked. Only a
    // screen reader asks, so a list of many lines builds no descriptions.
    QString description(std::size_t i) const {
        std::string text;
        if (i < described_.size() && !described_[i].empty()) {
            text = described_[i];
        } else if (describer_) {
            text = describer_(i);
        }
        if (text.empty()) {
            return {};
        }
        if (!korv::text::isWellFormedUtf8(text)) {
            text = korv::text::sanitizeUtf8(text);
        }
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    void describe(std::size_t i, std::string_view description) {
        // Kept beside the lines only once a line has a text of its own.
        if (described_.size() < lines_.size()) {
            described_.resize(lines_.size());
        }
        described_[i] = description;
        changed(i);
    }
    void setDescriber(std::function<std::string(std::size_t)> describer) {
        describer_ = std::move(describer);
        if (announced_ > 0) {
            emit dataChanged(index(0), index(static_cast<int>(announced_) - 1),
                             {Qt::AccessibleDescriptionRole});
        }
    }
    void changed(std::size_t i) {
        if (i < announced_) {
            const QModelIndex at = index(static_cast<int>(i));
            emit dataChanged(at, at, {Qt::AccessibleDescriptionRole});
        }
    }

    // Appends without telling the view; announce() does that for the batch.
    void append(std::string_view text, std::uint32_t blanks) {
        lines_.push_back(store(text, blanks));
    }
    void insert(std::size_t at, std::string_view text) {
        announce();
        const int row = static_cast<int>(at);
        beginInsertRows(QModelIndex(), row, row);
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), store(text, 0));
        if (at < described_.size()) {
            described_.insert(described_.begin() + static_cast<std::ptrdiff_t>(at), std::string());
        }
        announced_ = lines_.size();
        endInsertRows();
    }
    void remove(std::size_t at) {
        announce();
        const int row = static_cast<int>(at);
        beginRemoveRows(QModelIndex(), row, row);
        unused_ += lines_[at].length;
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
        if (at < described_.size()) {
            described_.erase(described_.begin() + static_cast<std::ptrdiff_t>(at));
        }
        announced_ = lines_.size();
        endRemoveRows();
        if (unused_ > text_.size() / 2) {
            compact();
        }
    }
    void clear() {
        beginResetModel();
        lines_.clear();
        text_.clear();
        described_.clear();
        unused_ = 0;
        announced_ = 0;
        endResetModel();
    }
    // The lines not yet announced, from first on; the view is told of them.
    bool hasUnannounced() const { return announced_ < lines_.size(); }
    std::size_t firstUnannounced() const { return announced_; }
    void announce() {
        if (!hasUnannounced()) {
            return;
        }
        beginInsertRows(QModelIndex(), static_cast<int>(announced_),
                        static_cast<int>(lines_.size() - 1));
        announced_ = lines_.size();
        endInsertRows();
    }

private:
    Line store(std::string_view text, std::uint32_t blanks) {
        std::string clean;
        if (!korv::text::isWellFormedUtf8(text)) {
            clean = korv::text::sanitizeUtf8(text);
            text = clean;
        }
        while (text.starts_with(' ') && blanks < UINT32_MAX) {
            text.remove_prefix(1);
            ++blanks;
        }
        const Line l{text_.size(), static_cast<std::uint32_t>(text.size()), blanks};
        text_.append(text);
        return l;
    }
    void compact() {
        std::string packed;
        packed.reserve(text_.size() - unused_);
        for (Line& l : lines_) {
            const std::size_t at = packed.size();
            packed.append(text_, l.offset, l.length);
            l.offset = at;
        }
        text_ = std::move(packed);
        unused_ = 0;
    }

    std::vector<Line> lines_;
    std::string text_;
    std::vector<std::string> described_; // empty unless a line was given its own text
    std::function<std::string(std::size_t)> describer_;
    std::size_t unused_ = 0;    // bytes of text_ that removed lines left behind
    std::size_t announced_ = 0; // lines the view knows of
};

// Every line is as wide as the widest and as high as one line of text, so the
// view asks the first line only and never elides a text.
class LineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    int textWidth() const { return textWidth_; }
    void setTextWidth(int w) { textWidth_ = w; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // The frame around one line of text, from a short sample: the style
        // never lays out a long line here.
        opt.text = QStringLiteral("Xg");
        const QWidget* w = opt.widget;
        const QStyle* style = w != nullptr ? w->style() : QApplication::style();
        const QSize sample = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), w);
        const int frame = std::max(0, sample.width() - opt.fontMetrics.horizontalAdvance(opt.text));
        return {textWidth_ + frame, sample.height()};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        // The width of a batch is measured on its likely widest lines; a
        // line that is wider after all widens every line once it is shown.
        const int w = option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
        if (w > textWidth_) {
            auto* self = const_cast<LineDelegate*>(this);
            self->textWidth_ = w;
            QMetaObject::invokeMethod(
                self, [self] { emit self->sizeHintChanged(QModelIndex()); }, Qt::QueuedConnection);
        }
    }

private:
    int textWidth_ = 0;
};

// How many lines of a batch are measured: those with the largest estimate of
// their width (blanks by the width of a blank, other bytes by the average
// character width). Lines that differ only in their blanks are measured once.
constexpr std::size_t kMeasuredLines = 16;
// Far wider than any screen, and far from overflowing the view's arithmetic.
constexpr int kMaxLineWidth = 1 << 28;

int widestLine(const LineModel& model, std::size_t first, const QFontMetricsF& fm) {
    // Advances are fractional: 10,000 blanks of 3.8 pixels are 38,000, not 40,000.
    const double blank = fm.horizontalAdvance(QLatin1Char(' '));
    const double average = std::max(1.0, fm.averageCharWidth());
    const auto estimate = [&](std::size_t i) {
        const LineModel::Line& l = model.line(i);
        return blank * l.blanks + average * l.length;
    };
    std::vector<std::pair<double, std::size_t>> top; // a min-heap of the largest estimates
    top.reserve(kMeasuredLines + 1);
    const auto smaller = [](const auto& a, const auto& b) { return a.first > b.first; };
    for (std::size_t i = first; i < model.count(); ++i) {
        const double e = estimate(i);
        if (top.size() == kMeasuredLines && e <= top.front().first) {
            continue;
        }
        top.emplace_back(e, i);
        std::push_heap(top.begin(), top.end(), smaller);
        if (top.size() > kMeasuredLines) {
            std::pop_heap(top.begin(), top.end(), smaller);
            top.pop_back();
        }
    }
    std::unordered_map<std::string_view, double> measured;
    double widest = 0;
    for (const auto& [e, i] : top) {
        const std::string_view rest = model.rest(i);
        auto it = measured.find(rest);
        if (it == measured.end()) {
            const QString q = QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size()));
            it = measured.emplace(rest, fm.horizontalAdvance(q)).first;
        }
        widest = std::max(widest, blank * model.line(i).blanks + it->second);
    }
    return static_cast<int>(std::ceil(std::min(widest, double{kMaxLineWidth})));
}

class ListView final : public Bridge<QListView> {
public:
    ListView(IWindow* w, QWidget* parent)
        : Bridge<QListView>(w, parent), lines(new LineModel), delegate(new LineDelegate(this)) {
        lines->setParent(this);
        setModel(lines);
        setItemDelegate(delegate);
        setUniformItemSizes(true);
        setTextElideMode(Qt::ElideNone);
        setWordWrap(false);
        setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    }

    LineModel* const lines;
    LineDelegate* const delegate;
    std::function<void()> reselected;
    IListBox::TipProvider tips;

    // The tip of row r: the provider's text, else the whole text of a line
    // wider than the list.
    QString tipFor(int r) {
        announce();
        if (r < 0 || r >= lines->rowCount(QModelIndex())) {
            return {};
        }
        if (tips) {
            std::string t;
            boundary([&] { t = tips(static_cast<unsigned long>(r)); });
            if (!t.empty()) {
                return toQ(t);
            }
        }
        const QString text = lines->shown(static_cast<std::size_t>(r));
        return fontMetrics().horizontalAdvance(text) > viewport()->width() ? text : QString();
    }

    // Tells the view of the lines appended since, widening every line to the
    // widest; runs before anything looks at the view.
    void announce() {
        if (!lines->hasUnannounced()) {
            return;
        }
        const int widest = widestLine(*lines, lines->firstUnannounced(), QFontMetricsF(font()));
        delegate->setTextWidth(std::max(delegate->textWidth(), widest));
        lines->announce();
    }
    // Appends a line and has the batch announced by the next round of the
    // message loop.
    void append(std::string_view text, std::uint32_t blanks) {
        if (!lines->hasUnannounced()) {
            QMetaObject::invokeMethod(
                this, [this] { announce(); }, Qt::QueuedConnection);
        }
        lines->append(text, blanks);
    }
    // Widens every line to line `at` where that one is wider.
    void widen(std::size_t at) {
        const QString text = lines->shown(at);
        const int w = fontMetrics().horizontalAdvance(text);
        if (w > delegate->textWidth()) {
            delegate->setTextWidth(w);
            emit delegate->sizeHintChanged(QModelIndex());
        }
    }
    IListBox::ScrollPosition position() {
        announce();
        const QModelIndex top = indexAt(QPoint(0, 0));
        return {top.isValid() ? static_cast<unsigned long>(top.row()) : 0UL,
                horizontalScrollBar()->value()};
    }
    void moveTo(const IListBox::ScrollPosition& p) {
        announce();
        // Lines appended since the last layout have no place yet: lay them
        // out now, so that the scroll ranges hold them.
        executeDelayedItemsLayout();
        const int rows = lines->rowCount(QModelIndex());
        if (rows > 0) {
            const int top = static_cast<int>(std::min<unsigned long>(p.top, rows - 1));
            scrollTo(lines->index(top), QAbstractItemView::PositionAtTop);
        }
        horizontalScrollBar()->setValue(p.across);
    }
    void remeasure() {
        announce();
        delegate->setTextWidth(widestLine(*lines, 0, QFontMetricsF(font())));
        emit delegate->sizeHintChanged(QModelIndex());
    }

protected:
    // A single-selection list never loses its selection to the user: a click
    // on the empty part or Ctrl with a click or Space selects what it points
    // at, or leaves the selection as it is.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override {
        if (selectionMode() != QAbstractItemView::SingleSelection) {
            return QListView::selectionCommand(index, event);
        }
        if (!index.isValid()) {
            return QItemSelectionModel::NoUpdate;
        }
        return QItemSelectionModel::ClearAndSelect;
    }

    void mousePressEvent(QMouseEvent* e) override {
        announce();
        // A click on the item that is already selected reports the selection
        // again, as a click on any item does.
        const QModelIndex before = currentIndex();
        const bool wasSelected = before.isValid() && selectionModel()->isSelected(before);
        const QModelIndex hit = indexAt(e->position().toPoint());
        Bridge<QListView>::mousePressEvent(e);
        if (wasSelected && hit.isValid() && hit == before && reselected) {
            reselected();
        }
    }

    bool viewportEvent(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(e);
            const QModelIndex hit = indexAt(help->pos());
            const QString text = hit.isValid() ? tipFor(hit.row()) : QString();
            if (text.isEmpty()) {
                QToolTip::hideText();
            } else {
                QToolTip::showText(help->globalPos(), text, viewport(), visualRect(hit));
            }
            return true;
        }
        return Bridge<QListView>::viewportEvent(e);
    }

    // Typed characters go to the owner (keyPressEvent); the view's own
    // search would match the lines' leading blanks.
    void keyboardSearch(const QString&) override {}

    void contextMenuEvent(QContextMenuEvent* e) override {
        announce();
        // A click's event comes through the viewport, in its coordinates; the
        // menu key's to the list itself.
        QPoint at = e->pos();
        if (e->reason() == QContextMenuEvent::Mouse) {
            const QModelIndex hit = indexAt(at);
            if (!hit.isValid()) {
                return;
            }
            setCurrentIndex(hit);
            selectionModel()->select(hit, QItemSelectionModel::ClearAndSelect);
            at = viewport()->mapTo(this, at);
        } else if (const QModelIndex cur = currentIndex();
                   cur.isValid() && selectionModel()->isSelected(cur)) {
            at = viewport()->mapTo(this, besideLine(cur));
        } else {
            return;
        }
        e->accept();
        if (win != nullptr) {
            const IPoint p = fromQtPoint(this, at);
            tellOwner(win, kMsgContextMenu,
                      (static_cast<unsigned long>(p.x()) & 0xFFFF) |
                          ((static_cast<unsigned long>(p.y()) & 0xFFFF) << 16));
        }
    }

    // Where the menu key's menu opens: in the middle of the part of the
    // selected line that is in view, brought into view first. A line wider
    // than the list would otherwise put it far beyond the list's right edge,
    // and a line scrolled away out of sight. Viewport coordinates.
    QPoint besideLine(const QModelIndex& line) {
        const QRect view = viewport()->rect();
        QRect row = visualRect(line);
        if (row.top() < view.top() || row.bottom() > view.bottom()) {
            scrollTo(line);
            row = visualRect(line);
        }
        QRect seen = row & view;
        if (seen.isEmpty()) {
            // Scrolled across past the line's end: its row in the view.
            seen = QRect(view.left(), row.top(), view.width(), row.height()) & view;
        }
        return seen.center();
    }

    void keyPressEvent(QKeyEvent* e) override {
        announce();
        // The menu key and Shift+F10 ask for the selected line's context menu.
        if (e->key() == Qt::Key_Menu ||
            (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier)) {
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), mapToGlobal(QPoint()));
            contextMenuEvent(&menu);
            e->accept();
            return;
        }
        // A printable character goes to the owner.
        const QString typed = e->text();
        if ((e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0 && typed.size() == 1 &&
            typed.at(0).isPrint() && win != nullptr) {
            tellOwner(win, kMsgChar, typed.at(0).unicode());
            e->accept();
            return;
        }
        const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
            horizontalScrollBar()->triggerAction(e->key() == Qt::Key_Left
                                                     ? QAbstractSlider::SliderSingleStepSub
                                                     : QAbstractSlider::SliderSingleStepAdd);
            e->accept();
            return;
        }
        Bridge<QListView>::keyPressEvent(e);
        // Enter belongs to the list (it reports kLnEnter); it never goes on
        // to press the default push button of the window.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            e->accept();
        }
    }

    // The view steps across by whole lines' widths; a few characters a step
    // let Left and Right read a long line.
    void updateGeometries() override {
        Bridge<QListView>::updateGeometries();
        horizontalScrollBar()->setSingleStep(std::max(1, 2 * fontMetrics().averageCharWidth()));
    }

    void paintEvent(QPaintEvent* e) override {
        Bridge<QListView>::paintEvent(e);
        if (hasFocus()) {
            drawFocusMark(viewport(), viewport()->rect().adjusted(1, 1, -2, -2),
                          palette().color(QPalette::Text));
        }
    }

    void changeEvent(QEvent* e) override {
        Bridge<QListView>::changeEvent(e);
        if (e->type() == QEvent::FontChange) {
            remeasure();
        }
    }
};

ListView* listView(const IListBox* list) {
    return dynamic_cast<ListView*>(list->impl()->widget.data());
}

ListView* viewOf(const IListBox* list) {
    ListView* v = listView(list);
    if (v != nullptr) {
        v->announce();
    }
    return v;
}

} // namespace

QListView* announcedListView(const IListBox& list) {
    return viewOf(&list);
}

} // namespace korv::ui

using namespace korv::ui;

IListBox::IListBox(unsigned long id, IWindow* parent, IWindow* owner, const IRectangle& initial,
                   Style style) {
    ensureApp();
    auto* w = new ListView(this, parentWidgetFor(parent));
    w->setSelectionMode((style & multipleSelect) != 0   ? QAbstractItemView::MultiSelection
                        : (style & extendedSelect) != 0 ? QAbstractItemView::ExtendedSelection
                                                        : QAbstractItemView::SingleSelection);
    // The horizontal scroll bar of the style is always there, as the list's
    // fixed layout expects: the lines above it do not shift when a wide line
    // comes or goes, and an empty bar says that nothing is cut off.
    w->setHorizontalScrollBarPolicy((style & horizontalScroll) != 0 ? Qt::ScrollBarAlwaysOn
                                                                    : Qt::ScrollBarAlwaysOff);
    applyTabStopStyle(this, w, style);
    const IWindowHandle h = handle();
    const auto notify = [h](unsigned long code) {
        if (IWindow* self = IWindow::windowWithHandle(h)) {
            notifyOwner(self, code);
        }
    };
    QObject::connect(w->selectionModel(), &QItemSelectionModel::selectionChanged, w, [w, notify] {
        if (w->selectionModel()->hasSelection()) {
            notify(kLnSelect);
        }
    });
    QObject::connect(w, &QListView::activated, w, [notify] { notify(kLnEnter); });
    w->reselected = [notify] { notify(kLnSelect); };
    createWindow(this, w, id, parent, owner, initial, style);
}

IListBox::~IListBox() = default;

unsigned long IListBox::addAsLast(const char* text) {
    return addAsLast(std::string_view(text != nullptr ? text : ""), 0);
}

unsigned long IListBox::addAsLast(std::string_view text, unsigned long leadingBlanks) {
    auto* v = listView(this);
    if (v == nullptr) {
        return 0;
    }
    v->append(text, static_cast<std::uint32_t>(std::min<unsigned long>(leadingBlanks, UINT32_MAX)));
    return static_cast<unsigned long>(v->lines->count() - 1);
}

unsigned long IListBox::add(unsigned long index, const char* text) {
    ListView* v = viewOf(this);
    if (v == nullptr) {
        return 0;
    }
    const std::size_t at = std::min<std::size_t>(index, v->lines->count());
    v->lines->insert(at, text != nullptr ? text : "");
    v->widen(at);
    return static_cast<unsigned long>(at);
}

IListBox& IListBox::remove(unsigned long index) {
    ListView* v = viewOf(this);
    if (v != nullptr && index < v->lines->count()) {
        const QSignalBlocker block(v->selectionModel());
        // The lines keep their width: a scroll range a little too wide
        // after the widest line went does no harm.
        v->lines->remove(index);
        v->viewport()->update();
    }
    return *this;
}

IListBox& IListBox::removeAll() {
    if (auto* v = listView(this)) {
        v->lines->clear();
        v->delegate->setTextWidth(0);
    }
    return *this;
}

unsigned long IListBox::count() const {
    auto* v = listView(this);
    return v != nullptr ? static_cast<unsigned long>(v->lines->count()) : 0;
}

IListBox& IListBox::setItemDescription(unsigned long index, const char* description) {
    if (auto* v = listView(this); v != nullptr && index < v->lines->count()) {
        v->lines->describe(index, description != nullptr ? description : "");
    }
    return *this;
}

IListBox& IListBox::setItemDescriber(std::function<std::string(unsigned long index)> describer) {
    if (auto* v = listView(this)) {
        if (describer) {
            v->lines->setDescriber([d = std::move(describer)](std::size_t i) {
                return d(static_cast<unsigned long>(i));
            });
        } else {
            v->lines->setDescriber({});
        }
    }
    return *this;
}

std::string IListBox::itemText(unsigned long index) const {
    auto* v = listView(this);
    if (v == nullptr || index >= v->lines->count()) {
        return {};
    }
    return v->lines->text(index);
}

long IListBox::selection() const {
    ListView* v = viewOf(this);
    if (v == nullptr) {
        return -1;
    }
    long first = -1;
    for (const QItemSelectionRange& r : v->selectionModel()->selection()) {
        if (first < 0 || r.top() < first) {
            first = r.top();
        }
    }
    return first;
}

IListBox& IListBox::select(unsigned long index, Boolean sel) {
    ListView* v = viewOf(this);
    if (v == nullptr || index >= v->lines->count()) {
        return *this;
    }
    const QModelIndex at = v->lines->index(static_cast<int>(index));
    if (sel) {
        v->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    } else {
        v->selectionModel()->select(at, QItemSelectionModel::Deselect);
    }
    return *this;
}

IListBox::ScrollPosition IListBox::scrollPosition() const {
    ListView* v = listView(this);
    return v != nullptr ? v->position() : ScrollPosition{};
}

IListBox& IListBox::setScrollPosition(const ScrollPosition& position) {
    if (ListView* v = listView(this)) {
        v->moveTo(position);
    }
    return *this;
}

bool IListBox::isSelected(unsigned long index) const {
    ListView* v = viewOf(this);
    return v != nullptr && index < v->lines->count() &&
           v->selectionModel()->isRowSelected(static_cast<int>(index), QModelIndex());
}

IListBox& IListBox::setTipProvider(TipProvider provider) {
    if (ListView* v = listView(this)) {
        v->tips = std::move(provider);
    }
    return *this;
}

std::string IListBox::tipText(unsigned long index) const {
    ListView* v = viewOf(this);
    if (v == nullptr || index > static_cast<unsigned long>(INT32_MAX)) {
        return {};
    }
    return fromQ(v->tipFor(static_cast<int>(index)));
}
