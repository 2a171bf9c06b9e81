/*
 * Fills the table that operator() evaluates. For each of the `segments` equal pieces of [0, end),
 * it samples shape at the eight Chebyshev points of the piece and converts those values into
 * Chebyshev coefficients. It then rewrites their sum as plain powers of r, the position across the
 * piece mapped to [-1, 1].
 */
#include "engine/ReleaseCurvePolynomial.h"

#include <cmath>
#include <numbers>

namespace tarn
{

ReleaseCurvePolynomial::ReleaseCurvePolynomial (double (*shape) (double), double end)
    : scale ((double) segments / end),
      coefficients ((size_t) (segments * (degree + 1)), 0.0)
{
    constexpr int points = degree + 1;
    const double width = end / (double) segments;

    for (int piece = 0; piece < segments; ++piece)
    {
        // x in [-1, 1] maps to centre + x * width / 2, the same mapping operator() inverts through
        // r.
        const double centre = ((double) piece + 0.5) * width;

        // The formula at the Chebyshev points x_k = cos (pi (k + 1/2) / 8) of
        // the piece, and its Chebyshev coefficients.
        double values[points];
        for (int k = 0; k < points; ++k)
        {
            const double x = std::cos (std::numbers::pi * ((double) k + 0.5) / points);
            values[k] = shape (centre + 0.5 * width * x);
        }

        double chebyshev[points];
        for (int j = 0; j < points; ++j)
        {
            double sum = 0.0;
            for (int k = 0; k < points; ++k)
                sum += values[k] * std::cos (std::numbers::pi * (double) j * ((double) k + 0.5) / points);
            // c_0 takes half the weight of the other coefficients, as the discrete cosine
            // transform for Chebyshev interpolation requires.
            chebyshev[j] = (j == 0 ? 1.0 : 2.0) * sum / points;
        }

        // Sum of c_j T_j (r) as a polynomial in r: T_0 = 1, T_1 = r,
        // T_(j+1) = 2 r T_j - T_(j-1).
        double previous[points] {}, current[points] {}, result[points] {};
        previous[0] = 1.0;
        current[1] = 1.0;
        result[0] = chebyshev[0];
        for (int p = 0; p < points; ++p)
            result[p] += chebyshev[1] * current[p];

        // previous and current hold T_(j-2) and T_(j-1) as power coefficients; each pass forms T_j
        // and adds c_j times it.
        for (int j = 2; j < points; ++j)
        {
            double next[points] {};
            for (int p = 0; p < points; ++p)
            {
                next[p] = -previous[p];
                if (p > 0)
                    next[p] += 2.0 * current[p - 1];
            }
            for (int p = 0; p < points; ++p)
            {
                previous[p] = current[p];
                current[p] = next[p];
                result[p] += chebyshev[j] * next[p];
            }
        }

        // Piece-major, lowest power first, matching c[0] .. c[7] in operator().
        for (int p = 0; p < points; ++p)
            coefficients[(size_t) (piece * points + p)] = result[p];
    }
}

} // namespace tarn
