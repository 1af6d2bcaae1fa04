#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The spectral test of Z -> (A*Z + C) mod M: the t-tuples (U_k, ..., U_k+t-1) of successive
// unit values lie on families of parallel hyperplanes s.x = const, one family for each
// non-zero integer vector s of the dual lattice
//   L_t = {s in Z^t: s_1 + s_2*A + ... + s_t*A^(t-1) = 0 mod M},
// 1/|s| apart. A shortest s gives the widest gaps: 1/nu_t, nu_t^2 its squared length.

constexpr int kSpectralLeast = 2;
constexpr int kSpectralMost = 8;
constexpr int kMuMost = 6;  // the classical tables give mu_t up to t = 6

struct SpectralDimension {
    int dimension = 0;
    std::uint64_t nuSquared = 0;       // exact, proven shortest
    std::vector<std::int64_t> vector;  // one shortest s; its last non-zero entry positive
    double spacing = 0;                // 1/nu_t, between neighbouring hyperplanes
    std::uint64_t hyperplanes = 0;     // |s_1| + ... + |s_t|: at most this many hold points
    double normalized = 0;             // S_t = nu_t / (gamma_t^(1/2) * M^(1/t)), at most 1
    std::optional<double> mu;          // the figure of the classical tables, t <= 6
};

// nu_t, its vector and figures for whole m >= 1 and a (taken mod m), t in 2 .. 8.
// Lattice reduction and a proven enumeration find the vector; its congruence and squared
// length are then checked in exact integer arithmetic (std::logic_error if they fail).
SpectralDimension spectralDimension(std::uint64_t m, std::uint64_t a, int t);

// Hermite's constant gamma_t for t in 1 .. 8: the most nu_t^2 / det^(2/t) over lattices.
double hermiteConstant(int t);

// mu_t = V_t * nu_t^t / m, V_t the volume of the unit ball in t dimensions, t in 2 .. 6.
double muFigure(std::uint64_t nuSquared, std::uint64_t m, int t);

enum class SpectralGrade { Passes, PassesWithReservations, Fails };

// The customary criterion on mu_t for t = 2 .. min(6, the highest dimension tested):
// every mu_t >= 0.1 passes; every mu_t >= 0.01 passes with reservations.
struct SpectralVerdict {
    SpectralGrade grade = SpectralGrade::Passes;
    int dimension = 0;   // the first t below 0.1 (reservations) or below 0.01 (fails)
    int lastJudged = 0;  // the highest t whose mu was judged
};

struct SpectralReport {
    std::vector<SpectralDimension> dimensions;  // t = 2 .. maxDimension
    double figureOfMerit = 0;                   // the least S_t
    SpectralVerdict verdict;
};

// The spectral test for t = 2 .. maxDimension (2 .. 8).
SpectralReport spectralTest(std::uint64_t m, std::uint64_t a, int maxDimension);
