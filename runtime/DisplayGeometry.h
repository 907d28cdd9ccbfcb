// Points, rectangles and the scale-and-translate transforms of the display tree.
#pragma once

#include <algorithm>
#include <cmath>

namespace rt {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

struct Rect {
    // Matrix and the methods below build rectangles with brace lists, so the member order x, y,
    // width, height matters.
    double x = 0, y = 0, width = 0, height = 0;

    double left() const { return x; }
    double top() const { return y; }
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    // Half-open: the right and bottom edges are outside.
    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    Rect intersection(const Rect& o) const {
        double l = std::max(x, o.x), t = std::max(y, o.y);
        double r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        // Rectangles that merely touch count as disjoint: 0 to 10 against 10 to 20 gives width 0.
        // The size is set to zero so that it never turns negative.
        if (r <= l || b <= t) return {l, t, 0, 0};
        return {l, t, r - l, b - t};
    }
    // An empty rectangle still counts by its position: {0, 0, 0, 0} united with {5, 5, 2, 2} gives
    // {0, 0, 7, 7}.
    Rect united(const Rect& o) const {
        double l = std::min(x, o.x), t = std::min(y, o.y);
        double r = std::max(right(), o.right()), b = std::max(bottom(), o.bottom());
        return {l, t, r - l, b - t};
    }
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

// p' = (a * p.x + tx, d * p.y + ty): the display tree scales and moves, it never rotates.
struct Matrix {
    double a = 1, d = 1, tx = 0, ty = 0;

    static Matrix translation(double x, double y) { return {1, 1, x, y}; }
    static Matrix scaling(double sx, double sy) { return {sx, sy, 0, 0}; }

    Point apply(Point p) const { return {a * p.x + tx, d * p.y + ty}; }
    Rect apply(const Rect& r) const {
        // A negative scale swaps the edges, hence the min and fabs: with a = -1 and tx = 10, the
        // span 2 to 5 maps to 8 and 5, giving x 5 and width 3.
        double x1 = a * r.x + tx, x2 = a * r.right() + tx;
        double y1 = d * r.y + ty, y2 = d * r.bottom() + ty;
        return {std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1)};
    }
    // this after o: (this * o)(p) = this(o(p)).
    Matrix operator*(const Matrix& o) const { return {a * o.a, d * o.d, a * o.tx + tx, d * o.ty + ty}; }
    bool invertible() const { return a != 0 && d != 0; }
    // Needs invertible() to hold, as it divides by a and d. For a = 2 and tx = 6 it gives 0.5 and
    // -3, so 10 goes back to 2.
    Matrix inverted() const { return {1 / a, 1 / d, -tx / a, -ty / d}; }
    bool operator==(const Matrix& o) const { return a == o.a && d == o.d && tx == o.tx && ty == o.ty; }
};

}  // namespace rt
