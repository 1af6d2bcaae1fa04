#pragma once

#include <optional>
#include <string>

#include "app/driver/pellucineapp.h"
#include "canvas/plotcanvas.h"
#include "engine/randomvariate.h"
#include "run/graphcommand.h"

using namespace pellucine;

// What one program run must show, worked out with the portable code the program is built
// on: the generator's stream across Graph presses, the file of each run, the messages and
// the picture last put on screen.
class Model {
  public:
    // A fresh program whose plot area has this client size.
    Model(int width, int height);

    struct Graph {
        bool ran = false;  // a distribution was selected
        std::string fileName;
        // The file's bytes afterwards (CR LF line ends); unset when it could not be written.
        std::optional<std::string> file;
        // The messages, in order.
        std::vector<std::string> messages;
    };

    // A Graph press with these field texts and this list selection.
    Graph graph(int selection, const GraphFields& fields, bool fileBlocked = false);
    // Clear, Esc or a new list selection.
    void clearPlot();

    RandomVariate generator;
    // The acceptance value of the program's last normal draw.
    double lastAccepted = 0;
    PlotCanvas canvas;
    Picture shown;  // the picture last presented
};

Picture pictureOf(const PlotCanvas& canvas);
// Text-mode output on Windows: every newline stored as CR LF.
std::string withCrLf(const std::string& text);
