// Writes a sample histogram chart: normal draws against the normal density.

#include "chart/chart.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>

using namespace pellucine;

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: chart-demo FILE [WIDTH HEIGHT]\n");
        return 2;
    }
    const int width = argc == 4 ? std::atoi(argv[2]) : 800;
    const int height = argc == 4 ? std::atoi(argv[3]) : 500;

    constexpr int kCount = 10000;
    constexpr int kBins = 40;
    Chart chart;
    chart.title = "normal, mean 0, sd 1\nM 2147483647, A 48271, C 0, 10000 samples";
    chart.xLabel = "x";
    chart.yLabel = "density";
    chart.low = -4;
    chart.high = 4;
    std::vector<int> counts(kBins, 0);
    std::mt19937 generator(1);
    std::normal_distribution<double> normal;
    for (int i = 0; i < kCount; ++i) {
        const double bin =
            std::floor((normal(generator) - chart.low) / (chart.high - chart.low) * kBins);
        if (bin >= 0 && bin < kBins) {
            ++counts[static_cast<std::size_t>(bin)];
        }
    }
    const double binWidth = (chart.high - chart.low) / kBins;
    for (const int count : counts) {
        chart.densities.push_back(count / (kCount * binWidth));
    }
    for (int i = 0; i <= 200; ++i) {
        const double x = chart.low + (chart.high - chart.low) * i / 200;
        chart.curve.emplace_back(x, std::exp(-x * x / 2) / std::sqrt(2 * std::numbers::pi));
    }

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::string error;
    const bool written = writeChart(chart, chartFormatFor(argv[1]), width, height, out, error);
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "%s: %s\n", argv[1], written ? "cannot close" : error.c_str());
        return 1;
    }
    return 0;
}
