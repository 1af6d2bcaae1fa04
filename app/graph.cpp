#include <fstream>
#include <string>

#include "app/mainwindow.h"
#include "app/plotview.h"
#include "app/resource.h"
#include "canvas/plotcanvas.h"
#include "engine/randomvariate.h"
#include "run/graphcommand.h"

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

// The run handler of one distribution. Its file is emptied whatever follows; a refused
// run leaves the canvas cleared in memory and the screen as it was.
void RunDistribution(int selection, const GraphFields& fields) {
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

}  // namespace

void OnGraph() {
    const GraphFields fields = readFields();
    storeConstants(g_generator, fields);
    const int selection = selectedDistribution();
    if (!isDistribution(selection)) {
        return;
    }
    RunDistribution(selection, fields);
}
