// Times a Graph press of 10^5 Uniform samples in the real program against a floor: a
// loop that writes and flushes lines of the same lengths, one per sample, under the same
// Wine. Not a test; run it in a Wine session (cmake/wine-run.sh).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/driver/pellucineapp.h"
#include "app/resource.h"

namespace {

constexpr int kRepeats = 5;

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    PellucineApp app;
    if (const std::string error = app.start(); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    app.setText(IDC_ITERATIONS, "100000");
    std::vector<double> graph;
    for (int i = 0; i < kRepeats; ++i) {
        DWORD_PTR result = 0;
        const Clock::time_point start = Clock::now();
        if (SendMessageTimeoutA(app.item(IDOK), BM_CLICK, 0, 0, SMTO_NORMAL, 120000, &result) ==
            0) {
            std::fprintf(stderr, "Graph did not finish\n");
            return 1;
        }
        graph.push_back(seconds(Clock::now() - start));
    }

    std::vector<std::string> lines;
    {
        std::ifstream in(app.folder + "Uniform.txt");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
    }
    if (lines.size() != 100001) {
        std::fprintf(stderr, "Uniform.txt holds %zu lines\n", lines.size());
        return 1;
    }
    std::vector<double> floor;
    for (int i = 0; i < kRepeats; ++i) {
        const Clock::time_point start = Clock::now();
        std::ofstream out(app.folder + "floor.txt");
        for (const std::string& line : lines) {
            out << line << '\n';
            out.flush();
        }
        out.close();
        floor.push_back(seconds(Clock::now() - start));
    }

    const double graphTime = median(graph);
    const double floorTime = median(floor);
    std::printf("Graph, 100001 Uniform samples: %.3f s (median of %d)\n", graphTime, kRepeats);
    std::printf("write-and-flush floor:         %.3f s (median of %d)\n", floorTime, kRepeats);
    std::printf("ratio: %.2f\n", graphTime / floorTime);
    return 0;
}
