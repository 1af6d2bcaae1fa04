#include "theory/normalization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "theory/projections.h"
#include "theory/spectral.h"

using namespace pellucine;

namespace {

// Published figures of merit M_8, M_16, M_32 of good multipliers: L'Ecuyer, "Tables of linear
// congruential generators of different sizes and good lattice structure", Math. Comp. 68
// (1999), 249-260, tables 2 and 4 as corrected in its errata (2005). They take Hermite's
// constants to t = 8 and Rogers' bound above. Table 2 is M prime without an increment, table
// 4 is M = 2^e with C odd; both lattices have modulus M.
struct Published {
    const char* m;
    const char* a;
    double m8;
    double m16;
    double m32;
    int worst;  // the t giving M_32 (found here, not printed in the tables)
};

const Published kPublished[] = {
    {"1021", "65", 0.69069, 0.66317, 0.61872, 32},
    {"1021", "644", 0.69069, 0.66317, 0.61872, 32},
    {"4093", "209", 0.67296, 0.60649, 0.60649, 9},
    {"4093", "352", 0.64259, 0.64259, 0.64259, 6},
    {"1073741824", "523592853", 0.70068, 0.67686, 0.64694, 18},
    {"1073741824", "116646453", 0.67718, 0.67420, 0.67107, 25},
    {"2147483648", "26757677", 0.68312, 0.68289, 0.60858, 22},
    {"2147483648", "20501397", 0.67787, 0.67787, 0.66548, 18},
    {"4294967296", "29943829", 0.67429, 0.67105, 0.58062, 19},
    {"4294967296", "2891336453", 0.75466, 0.56806, 0.56806, 10},
    {"8589934592", "32684613", 0.68055, 0.67255, 0.62595, 22},
    {"17179869184", "50004141", 0.68442, 0.67057, 0.65570, 30},
};

double figure(const Published& row, int t, Normalization normalization) {
    return MeritCriterion({t}).evaluate(WideInt(row.m), WideInt(row.a), normalization).figure;
}

TEST(Normalization, PublishedFiguresOfMerit) {
    for (const Published& row : kPublished) {
        const std::string name = std::string(row.m) + " " + row.a;
        // Hermite's constants: every normalisation takes them to t = 8.
        for (Normalization n :
             {Normalization::Best, Normalization::Laminated, Normalization::Rogers}) {
            EXPECT_NEAR(figure(row, 8, n), row.m8, 6e-6) << name << " " << normalizationName(n);
        }
        // Rogers' asymptotic form agrees with the tables to a unit of their last digit from t =
        // 18 on, within 1e-3 of the exact bound below.
        const MeritReport report =
            MeritCriterion({32}).evaluate(WideInt(row.m), WideInt(row.a), Normalization::Rogers);
        EXPECT_EQ(report.worst + 2, static_cast<std::size_t>(row.worst)) << name;
        const double close = row.worst <= 8 ? 6e-6 : row.worst >= 18 ? 1e-5 : 1e-3;
        EXPECT_NEAR(report.figure, row.m32, close) << name;
        EXPECT_NEAR(figure(row, 16, Normalization::Rogers), row.m16, 1e-3) << name;
    }
}

// gamma_t as the lattice library LatticeTester tabulates them (NormaBestLat.h and
// NormaLaminated.h), from Conway and Sloane, Sphere Packings, Lattices and Groups, 3rd ed.,
// table I.1(a) of the preface (densest known lattices) and table 6.1 (laminated lattices).
// Their centre densities at t = 29 .. 32, to six decimals: 0.577350, 0.658381, 1.209522 and
// 2.565785.
struct PeerGamma {
    int t;
    double best;
    double laminated;
};

const PeerGamma kPeerGamma[] = {
    {1, 1.0, 1.0},
    {2, 1.1547005383793, 1.15470053837925},
    {3, 1.2599210498949, 1.25992104989487},
    {4, 1.4142135623731, 1.41421356237309},
    {5, 1.5157165665104, 1.51571656651040},
    {6, 1.6653663553112, 1.66536635531121},
    {7, 1.8114473285278, 1.81144732852781},
    {8, 2.0, 2.0},
    {9, 2.0, 2.0},
    {10, 2.0583720179295, 2.05837201792952},
    {11, 2.140198065871, 2.13008217887993},
    {12, 2.3094010767585, 2.24492409661875},
    {13, 2.3563484301065, 2.34692092000925},
    {14, 2.4886439198224, 2.48864391982238},
    {15, 2.6390158215458, 2.63901582154579},
    {16, 2.8284271247462, 2.82842712474619},
    {17, 2.8866811540599, 2.88668115405991},
    {18, 2.986825999361, 2.98682599936104},
    {19, 3.0985192845333, 3.09851928453331},
    {20, 3.2490095854249, 3.24900958542494},
    {21, 3.3914559675101, 3.39145596751014},
    {22, 3.5727801951422, 3.57278019514216},
    {23, 3.7660273525956, 3.76602735259556},
    {24, 4.0, 4.0},
    {25, 3.8906197896491, 3.89061978964914},
    {26, 3.8345038118867, 3.83450381188673},
    {27, 3.8405094116889, 3.79980642833440},
    {28, 3.8858143186426, 3.80678061204248},
    {29, 3.8513016372256, 3.81328532378654},
    {30, 3.890079350856, 3.85616802789424},
    {31, 4.0493929444608, 3.91155414534173},
    {32, 4.2426406871193, 4.0},
};

TEST(Normalization, ConstantsAreThoseOfThePublishedTables) {
    const double densities[] = {0.577350, 0.658381, 1.209522, 2.565785};  // t = 29 .. 32
    for (const PeerGamma& row : kPeerGamma) {
        const double best = normalizationConstant(Normalization::Best, row.t);
        EXPECT_NEAR(best, row.best, 1e-12 * row.best) << row.t;
        EXPECT_NEAR(normalizationConstant(Normalization::Laminated, row.t), row.laminated,
                    1e-12 * row.laminated)
            << row.t;
        if (row.t >= 29) {
            const double density = std::pow(best / 4, row.t / 2.0);
            EXPECT_NEAR(density, densities[row.t - 29], 5e-7) << row.t;
        }
    }
}

// S_29 .. S_32 of M = 2^31 - 1, A = 16807 as LatticeTester works them out (its dual basis,
// LLL and branch and bound, normalised by NormaBestLat), built with NTL 11.5.1: nu_t^2 is
// 11, 10, 10, 10.
TEST(Normalization, HighDimensionsAgreeWithThePeerLibrary) {
    const double peer[] = {0.80556741432058665, 0.78335107007767268, 0.78573309040426231,
                           0.78443879779922809};
    const WideSpectralReport report = spectralTestWide(2147483647, 16807, 32);
    for (int t = 29; t <= 32; ++t) {
        const WideSpectralDimension& row = report.dimensions[static_cast<std::size_t>(t - 2)];
        ASSERT_EQ(row.dimension, t);
        EXPECT_NEAR(row.normalized, peer[t - 29], 1e-12) << t;
    }
}

}  // namespace
