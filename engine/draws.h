#pragma once

#include <cmath>
#include <limits>

namespace pellucine {

// The five draws, written once for every generator: Source gives nextUniform(), the next unit
// value in [0, 1). The formulas, and so the rounding of every value, are the dialog's.

template <class Source>
double drawUniform(Source& source, double a, double b) {
    return source.nextUniform() * (b - a) + a;
}

// d*log(U) with d = a - b: for a = 0 an exponential of mean b.
template <class Source>
double drawExponential(Source& source, double a, double b) {
    const double d = a - b;
    const double U = drawUniform(source, 0, 1);
    return d * std::log(U);
}

// The inverse of the triangular distribution function at U.
inline double triangularOfUnit(double U, double xMin, double xMax, double C) {
    const double oneMinusU = 1 - U;
    const double F = (C - xMin) / (xMax - xMin);
    if (U <= F) {
        return xMin + std::sqrt((xMax - xMin) * (C - xMin) * U);
    }
    return xMax - std::sqrt((xMax - xMin) * (xMax - C) * oneMinusU);
}

template <class Source>
double drawTriangular(Source& source, double xMin, double xMax, double C) {
    return triangularOfUnit(drawUniform(source, 0, 1), xMin, xMax, C);
}

// Location a, scale b, shape c.
template <class Source>
double drawWeibull(Source& source, double a, double b, double c) {
    const double e = 1 / c;
    const double U = source.nextUniform();
    return std::pow(-std::log(U), e) * b + a;
}

// One attempt of the normal's rejection from the exponential, three unit values: true where
// it accepts, with the sample and the uniform value that accepted it.
template <class Source>
bool normalAttempt(Source& source, double& sample, double& accepted) {
    const double U1 = drawUniform(source, 0, 1);
    const double Y = -std::log(U1);
    const double U2 = drawUniform(source, 0, 1);
    const double U3 = drawUniform(source, 0, 1);
    const double t = Y - 1;
    const double E = std::exp(-(t * t) / 2);
    if (U2 <= E) {
        accepted = U2;
        sample = U3 <= 0.5 ? Y : -Y;
        return true;
    }
    return false;
}

// A standard normal by rejection from the exponential, at most maxAttempts attempts; NaN when
// all reject. accepted gets the uniform value that accepted the draw (unchanged on NaN).
template <class Source>
double drawNormal(Source& source, int maxAttempts, double& accepted) {
    double sample = 0;
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        if (normalAttempt(source, sample, accepted)) {
            return sample;
        }
    }
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace pellucine
