#include "report/runreport.h"

namespace pellucine {

std::string notesText(const std::vector<RunNote>& notes, std::string_view tool) {
    std::string text;
    for (const RunNote& note : notes) {
        text.append(tool).append(": ");
        if (note.kind == RunNoteKind::Warning) {
            text.append("warning: ");
        }
        text.append(note.text).append("\n");
    }
    return text;
}

std::string runReportText(const FileRunReport& report, std::string_view tool) {
    return notesText(report.notes, tool);
}

}  // namespace pellucine
