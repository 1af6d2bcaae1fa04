#include "theory/planeview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace pellucine {

namespace {

using Vector = std::array<double, 3>;

Vector cross(const Vector& p, const Vector& q) {
    return {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
}

double dot(const Vector& p, const Vector& q) {
    return p[0] * q[0] + p[1] * q[1] + p[2] * q[2];
}

Vector unit(const Vector& p) {
    const double length = std::sqrt(dot(p, p));
    return {p[0] / length, p[1] / length, p[2] / length};
}

}  // namespace

PlaneView::PlaneView(const std::array<std::int64_t, 3>& s) {
    const Vector normal{static_cast<double>(s[0]), static_cast<double>(s[1]),
                        static_cast<double>(s[2])};
    // The view runs along the planes and square to the axis on which s is smallest, which
    // cannot be parallel to s.
    std::size_t axis = 0;
    for (std::size_t i = 1; i < 3; ++i) {
        if (std::llabs(s[i]) < std::llabs(s[axis])) {
            axis = i;
        }
    }
    Vector axisVector{0, 0, 0};
    axisVector[axis] = 1;
    normal_ = normal;
    across_ = unit(normal);
    along_ = unit(cross(across_, cross(normal, axisVector)));

    // The picture frames the shadow of the whole cube.
    std::array<double, 2> high{-std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
    low_ = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    for (int corner = 0; corner < 8; ++corner) {
        const Vector point{static_cast<double>(corner & 1), static_cast<double>((corner >> 1) & 1),
                           static_cast<double>((corner >> 2) & 1)};
        const std::array<double, 2> shadow{dot(point, across_), dot(point, along_)};
        for (std::size_t i = 0; i < 2; ++i) {
            low_[i] = std::min(low_[i], shadow[i]);
            high[i] = std::max(high[i], shadow[i]);
        }
    }
    extent_ = {high[0] - low_[0], high[1] - low_[1]};
}

std::array<double, 2> PlaneView::project(double u, double v, double w) const {
    const Vector point{u, v, w};
    return {(dot(point, across_) - low_[0]) / extent_[0],
            (dot(point, along_) - low_[1]) / extent_[1]};
}

std::array<double, 2> PlaneView::shadow(double u, double v, double w) const {
    const Vector point{u, v, w};
    return {dot(point, normal_), dot(point, along_)};
}

std::array<double, 4> PlaneView::bounds(double side) const {
    std::array<double, 4> result{
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (int corner = 0; corner < 8; ++corner) {
        const std::array<double, 2> p =
            shadow(side * (corner & 1), side * ((corner >> 1) & 1), side * ((corner >> 2) & 1));
        for (std::size_t i = 0; i < 2; ++i) {
            result[2 * i] = std::min(result[2 * i], p[i]);
            result[2 * i + 1] = std::max(result[2 * i + 1], p[i]);
        }
    }
    return result;
}

std::vector<std::array<std::uint64_t, 3>> cornerStates(unsigned __int128 m, std::uint64_t a,
                                                       std::uint64_t c,
                                                       const std::vector<int>& lags,
                                                       std::uint64_t width, bool skipZero,
                                                       std::size_t most) {
    using u128 = unsigned __int128;
    // f^d(z) = a^d*z + f^d(0): each later coordinate steps by a^d mod m as z steps by 1,
    // so the walk needs additions only. Products of two values below 2^64 fit 128 bits.
    std::vector<std::uint64_t> step, value;
    for (std::size_t j = 1; j < lags.size(); ++j) {
        std::uint64_t power = static_cast<std::uint64_t>(1 % m), offset = 0;
        for (int d = lags[0]; d < lags[j]; ++d) {
            power = static_cast<std::uint64_t>(u128{power} * a % m);
            offset = static_cast<std::uint64_t>((u128{offset} * a + c) % m);
        }
        step.push_back(power);
        value.push_back(offset);
    }
    const auto advance = [&] {
        for (std::size_t j = 0; j < step.size(); ++j) {
            const u128 sum = u128{value[j]} + step[j];
            value[j] = static_cast<std::uint64_t>(sum >= m ? sum - m : sum);
        }
    };
    std::vector<std::array<std::uint64_t, 3>> states;
    const std::uint64_t end = static_cast<std::uint64_t>(std::min<u128>(width, m));
    for (std::uint64_t z = 0; z < end && states.size() < most; ++z, advance()) {
        if (skipZero && z == 0) {
            continue;
        }
        std::array<std::uint64_t, 3> point{z, 0, 0};
        bool inside = true;
        for (std::size_t j = 0; j < value.size(); ++j) {
            point[j + 1] = value[j];
            inside = inside && value[j] < width;
        }
        if (inside) {
            states.push_back(point);
        }
    }
    return states;
}

}  // namespace pellucine
