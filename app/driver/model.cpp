/*
 * Works out what the program must show by running the portable generator, field checks and
 * plotting code in this process. Generator, canvas and last accepted value persist between calls,
 * so calls have to follow the order of the presses in the program.
 */
#include "app/driver/model.h"

#include <sstream>

Picture pictureOf(const PlotCanvas& canvas) {
    Picture picture;
    picture.width = canvas.width;
    picture.height = canvas.height;
    const std::size_t count =
        static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height);
    picture.pixels.assign(canvas.data(), canvas.data() + count);
    return picture;
}

std::string withCrLf(const std::string& text) {
    std::string stored;
    // Leaves room for one newline in eight characters; with more of them the string just grows.
    stored.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n') {
            stored += '\r';
        }
        stored += c;
    }
    return stored;
}

Model::Model(int width, int height) : canvas(width, height) {}

Model::Graph Model::graph(int selection, const GraphFields& fields, bool fileBlocked) {
    Graph result;
    storeConstants(generator, fields);
    // The constants are already stored here, so a press without a selection still affects the next
    // run.
    if (!isDistribution(selection)) {
        return result;
    }
    result.ran = true;
    result.fileName = outputFileName(selection);
    canvas.clear(kBlack);
    canvas.drawAxes(kRed, kAxisStep);
    const FieldCheck check = checkRunFields(selection, fields, generator);
    if (!check.message.empty()) {
        // A refusal empties the file and leaves shown as it was, although the canvas has been
        // cleared.
        result.file = "";
        result.messages.push_back(check.message);
        return result;
    }
    std::ostringstream written;
    // A stream with no buffer fails every write, as a file that cannot be opened does.
    std::ostream failed(nullptr);
    std::ostream& out = fileBlocked ? failed : written;
    // The engine keeps both in globals; each model has its own.
    g_canvas = &canvas;
    // Lent to the engine for this run and read back after it, so that several models do not mix
    // their values.
    g_lastAccepted = lastAccepted;
    const RunOutcome outcome = performRun(check.setup, generator, out);
    lastAccepted = g_lastAccepted;
    g_canvas = nullptr;
    shown = pictureOf(canvas);
    if (!fileBlocked) {
        result.file = withCrLf(written.str());
    }
    if (const std::string message = outcomeMessage(outcome, result.fileName.c_str());
        !message.empty()) {
        result.messages.push_back(message);
    }
    return result;
}

void Model::clearPlot() {
    canvas.clear(kBlack);
    canvas.drawAxes(kRed, kAxisStep);
    shown = pictureOf(canvas);
}
