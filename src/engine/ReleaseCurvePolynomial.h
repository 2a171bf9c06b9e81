#pragma once

#include "engine/AlignedVector.h"

namespace tarn
{

// A release curve given by a formula with exp or tan, as a polynomial of
// degree 7 on each of `segments` equal pieces of [0, end): the release loop
// evaluates it with a handful of multiplications and additions instead of a
// call into the maths library for every sample. Each piece interpolates the
// formula at the Chebyshev points of the piece, which keeps the difference
// from the formula below 1e-12 over the whole curve (tested).
class ReleaseCurvePolynomial
{
public:
    static constexpr int segments = 256;
    static constexpr int degree = 7;

    // shape: the formula, end: the end of the curve.
    ReleaseCurvePolynomial (double (*shape) (double), double end);

    // The curve at 0 <= t < end (t outside is clamped to the first or last
    // piece). Plain arithmetic in a fixed order: the same on every machine.
    double operator() (double t) const noexcept
    {
        double u = t * scale;
        int piece = (int) u;
        piece = piece < 0 ? 0 : (piece >= segments ? segments - 1 : piece);
        const double r = 2.0 * (u - (double) piece) - 1.0;
        const double* c = coefficients.data() + piece * (degree + 1);
        double y = c[7];
        y = y * r + c[6];
        y = y * r + c[5];
        y = y * r + c[4];
        y = y * r + c[3];
        y = y * r + c[2];
        y = y * r + c[1];
        return y * r + c[0];
    }

    // For the vector version of the release loop.
    double getScale() const noexcept { return scale; }
    const double* getCoefficients() const noexcept { return coefficients.data(); }

private:
    double scale;
    // Per piece, the coefficients of r^0 .. r^7, with r in [-1, 1] across it.
    AlignedVector<double> coefficients;
};

} // namespace tarn
