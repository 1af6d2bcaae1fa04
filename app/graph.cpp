#include <fstream>
#include <string>

#include "app/mainwindow.h"
#include "app/plotview.h"
#include "app/resource.h"
#include "canvas/plotcanvas.h"
#include "engine/randomvariate.h"
#include "run/graphcommand.h"

using namespace pellucine;

namespace {

std::string readField(int id) {
    // The platform copies at most kFieldChars characters and a terminator.
    char text[kFieldChars + 1] = {};
    GetDlgItemTextA(g_hDlg, id, text, sizeof text);
    return text;
}

GraphFields readFields() {
    GraphFields fields;
    fields.a = readField(IDC_A);
    fields.c = readField(IDC_C);
    fields.m = readField(IDC_M);
    fields.zo = readField(IDC_ZO);
    fields.iterations = readField(IDC_ITERATIONS);
    fields.minValue = readField(IDC_MIN);
    fields.maxValue = readField(IDC_MAX);
    fields.mean = readField(IDC_MEAN);
    fields.mode = readField(IDC_MODE);
    fields.shape = readField(IDC_SHAPE);
    return fields;
}

void showError(const std::string& text) {
    MessageBoxA(g_hDlg, text.c_str(), "Error", MB_OK);
}

// What every run handler does for its distribution. Its file is emptied whatever
// follows; a refused run leaves the canvas cleared in memory and the screen as it was.
void runSelection(int selection) {
    const GraphFields fields = readFields();
    g_canvas->clear(kBlack);
    g_canvas->drawAxes(kRed, kAxisStep);
    const char* fileName = outputFileName(selection);
    std::ofstream out(fileName);

    const FieldCheck check = checkRunFields(selection, fields, g_generator);
    if (!check.message.empty()) {
        showError(check.message);
        return;
    }

    HCURSOR previousCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    const RunOutcome outcome = performRun(check.setup, g_generator, out);
    out.close();
    SetCursor(previousCursor);

    presentCanvas();
    const std::string message = outcomeMessage(outcome, fileName);
    if (!message.empty()) {
        showError(message);
    }
}

void RunUniform() {
    runSelection(0);
}
void RunExponential() {
    runSelection(1);
}
void RunTriangular() {
    runSelection(2);
}
void RunWeibull() {
    runSelection(3);
}
void RunNormal() {
    runSelection(4);
}

// Indexed by the list selection.
void (*const kRunHandlers[kDistributionCount])() = {RunUniform, RunExponential, RunTriangular,
                                                    RunWeibull, RunNormal};

}  // namespace

void OnGraph() {
    storeConstants(g_generator, readFields());
    const int selection = selectedDistribution();
    if (!isDistribution(selection)) {
        return;
    }
    kRunHandlers[selection]();
}
