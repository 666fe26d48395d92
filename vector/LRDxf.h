// Reader of the line, circle and arc entities of ASCII DXF drawings, fitted onto a
// picture of a given size. The vector view turns each entity into an object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/LRStream.h"

namespace lr {

// One recognised entity in bitmap coordinates (after fitting and the y flip).
struct TLRDxfEntity {
    enum Kind { dxLine = 1, dxEllipse = 3, dxArc = 4 };
    Kind kind = dxLine;
    int left = 0, top = 0, right = 0, bottom = 0;
    double arcStart = 0, arcEnd = 0;  // radians, arcs only
};

// Drawing extents and the fitting they give onto a width x height picture.
class TLRDxfFitting {
public:
    TLRDxfFitting(int width, int height) : w_(width), h_(height) { Compute(); }
    void SetMin(double x, double y) { minX_ = x; minY_ = y; }
    void SetMax(double x, double y) { maxX_ = x; maxY_ = y; }
    // Recomputes scale and offset; extents whose maximum is below the minimum (empty
    // drawings often carry +-1e20) or not finite fall back to the default extents.
    void Compute();
    int X(double x) const;
    int Y(double y) const;
    double Scale() const { return s_; }
    int Offset() const { return t_; }

private:
    int w_, h_;
    double minX_ = 0, minY_ = 0, maxX_ = 1000, maxY_ = 1000;
    double useMinX_ = 0, useMinY_ = 0;
    double s_ = 1;
    int t_ = 0;
};

// Reads the stream pair by pair and calls onEntity for every LINE, CIRCLE and ARC in
// the entities section. Returns false when a value that must be a number is not one
// (numbers are read in the C locale: "1,5" is an error); entities reported before the
// error stay reported. Every other entity and pair is skipped.
bool ReadDXF(TLRStream& stream, int width, int height, const std::function<void(const TLRDxfEntity&)>& onEntity);

// Parses a whole string as a C-locale floating-point number (surrounding blanks allowed).
bool ParseDxfNumber(const char* begin, const char* end, double& out);

}  // namespace lr
