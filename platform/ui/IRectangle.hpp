// Points, sizes and rectangles. Coordinates have their origin at the lower-left
// corner of the parent window (or of the desktop), x grows to the right and y
// grows upward.
#pragma once

class IPoint {
public:
    constexpr IPoint() = default;
    constexpr IPoint(long x, long y) : x_(x), y_(y) {}
    constexpr long x() const { return x_; }
    constexpr long y() const { return y_; }
    constexpr IPoint& setX(long x) {
        x_ = x;
        return *this;
    }
    constexpr IPoint& setY(long y) {
        y_ = y;
        return *this;
    }
    constexpr IPoint operator+(const IPoint& o) const { return {x_ + o.x_, y_ + o.y_}; }
    constexpr IPoint operator-(const IPoint& o) const { return {x_ - o.x_, y_ - o.y_}; }
    constexpr bool operator==(const IPoint&) const = default;

private:
    long x_ = 0;
    long y_ = 0;
};

class ISize {
public:
    constexpr ISize() = default;
    constexpr ISize(long width, long height) : w_(width), h_(height) {}
    constexpr long width() const { return w_; }
    constexpr long height() const { return h_; }
    constexpr bool operator==(const ISize&) const = default;

private:
    long w_ = 0;
    long h_ = 0;
};

// A rectangle given by its lower-left and upper-right corners. The
// constructors that take two corners sort them, so the result always has
// left <= right and bottom <= top.
class IRectangle {
public:
    constexpr IRectangle() = default;
    constexpr IRectangle(long x1, long y1, long x2, long y2)
        : l_(x1 < x2 ? x1 : x2), b_(y1 < y2 ? y1 : y2), r_(x1 < x2 ? x2 : x1),
          t_(y1 < y2 ? y2 : y1) {}
    constexpr IRectangle(const IPoint& p1, const IPoint& p2)
        : IRectangle(p1.x(), p1.y(), p2.x(), p2.y()) {}
    constexpr IRectangle(const IPoint& bottomLeft, const ISize& size)
        : IRectangle(bottomLeft.x(), bottomLeft.y(), bottomLeft.x() + size.width(),
                     bottomLeft.y() + size.height()) {}

    constexpr long left() const { return l_; }
    constexpr long bottom() const { return b_; }
    constexpr long right() const { return r_; }
    constexpr long top() const { return t_; }
    constexpr long minX() const { return l_; }
    constexpr long minY() const { return b_; }
    constexpr long maxX() const { return r_; }
    constexpr long maxY() const { return t_; }
    constexpr long width() const { return r_ - l_; }
    constexpr long height() const { return t_ - b_; }
    constexpr ISize size() const { return {width(), height()}; }
    constexpr IPoint bottomLeft() const { return {l_, b_}; }
    constexpr IPoint topRight() const { return {r_, t_}; }
    constexpr IPoint minXMinY() const { return bottomLeft(); }
    constexpr IPoint maxXMaxY() const { return topRight(); }
    // The centre, each coordinate truncated toward zero.
    constexpr IPoint center() const { return {(l_ + r_) / 2, (b_ + t_) / 2}; }
    constexpr IRectangle movedBy(const IPoint& d) const {
        return {l_ + d.x(), b_ + d.y(), r_ + d.x(), t_ + d.y()};
    }
    constexpr IRectangle movedTo(const IPoint& bottomLeftCorner) const {
        return {bottomLeftCorner, size()};
    }
    constexpr IRectangle& moveBy(const IPoint& d) { return *this = movedBy(d); }
    constexpr IRectangle& moveTo(const IPoint& p) { return *this = movedTo(p); }
    constexpr bool contains(const IPoint& p) const {
        return p.x() >= l_ && p.x() < r_ && p.y() >= b_ && p.y() < t_;
    }
    constexpr bool operator==(const IRectangle&) const = default;

private:
    long l_ = 0;
    long b_ = 0;
    long r_ = 0;
    long t_ = 0;
};
