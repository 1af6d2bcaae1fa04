#include "cli/analyze.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/latticechart.h"
#include "cli/analyzebatch.h"
#include "cli/generatoroptions.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/pngwriter.h"
#include "cli/projectionsreport.h"
#include "cli/strictnumber.h"
#include "output/atomicfile.h"
#include "output/interrupt.h"
#include "report/analysisreport.h"
#include "report/exactjson.h"
#include "report/familyreport.h"
#include "system/control.h"
#include "theory/familyanalysis.h"
#include "theory/generatoranalysis.h"
#include "theory/normalization.h"
#include "theory/projections.h"
#include "theory/spectral.h"

using namespace pellucine;

namespace {

using u64 = std::uint64_t;

constexpr const char* kUsage =
    "usage: pellucine-cli analyze [--zo T] [--m T] [--a T] [--c T] [--arithmetic integer|dialog]\n"
    "                             [--dimensions T] [--normalize best|laminated|rogers]\n"
    "                             [--projections T1,...,Td] [--json]\n"
    "                             [--png FILE [--size N|WxH] [--view 2|3|I,J|I,J,K] [--zoom F]]\n"
    "       pellucine-cli analyze --batch FILE|- [--dimensions T] [--normalize N]\n"
    "                             [--projections T1,...,Td]\n"
    "\n"
    "What the generator Z <- (A*Z + C) mod M does, worked out without running it where its\n"
    "arithmetic is exact: tail, cycle, the full-period conditions, the multiplicative case\n"
    "(C = 0), the lattice the seed's cycle lies on, the spectral test in 2 to T\n"
    "dimensions (default 8) and, where 2^e divides M, the period of each of Z's low e bits\n"
    "against what test reads. Elsewhere the cycle is searched for.\n"
    "\n"
    "  --zo T, --m T, --a T, --c T\n"
    "                  the constants; defaults Zo 1, M 2^31-1, A 48271, C 0, as the other\n"
    "                  commands take (the dialog starts from Zo 7, M 160000000, A 5, C 3).\n"
    "                  Whole numbers up to 2^128 are read exactly: 1e9, 0x7fffffff, 2^31-1,\n"
    "                  65430*2^31+1\n"
    "  --arithmetic integer|dialog\n"
    "                  integer: exact for every M up to 2^128, A, C and Zo taken mod M;\n"
    "                  dialog: the dialog's doubles, its fields' rules (the longest number at\n"
    "                  the start of a text, with a warning for what is left). Default: integer\n"
    "                  where all four are whole and non-negative, else the dialog's doubles\n"
    "                  with the texts read strictly\n"
    "  --dimensions T  the spectral test for t = 2 to T, T from 2 to 32 (default 8)\n"
    "  --normalize N   S_t against best (default: Hermite's constants to t = 8 and at 24,\n"
    "                  the densest known lattices elsewhere), laminated (the laminated\n"
    "                  lattices) or rogers (Rogers' bound); where no lattice is proven\n"
    "                  densest S_t may exceed 1\n"
    "  --projections T1,...,Td\n"
    "                  the figure of merit M(T1,...,Td) over projections, as search takes\n"
    "                  it (24,64,16,12,10: 478 projections), with the worst; not computed\n"
    "                  unless asked\n"
    "  --batch FILE|-  one generator a line, 'M A C [Zo]' in the forms above, apart by\n"
    "                  blanks or commas (Zo 1 when left out; blank lines and lines starting\n"
    "                  with # skipped), one JSON line\n"
    "                  each in input order, on every core, each written as soon as it and\n"
    "                  those before it are done; a bad line (or one over 4096 bytes) gets\n"
    "                  {\"line\", \"error\"}, the rest goes on, and the exit status is then 1,\n"
    "                  as for an input without a generator line\n"
    "  --json          every figure as one JSON object; integers in full, even beyond 2^53\n"
    "  --png FILE      a chart of the stream with axes and a title ('-' is standard output,\n"
    "                  the report then goes to standard error): the pairs (U_k, U_k+1), or\n"
    "                  with --view 3 the triples (U_k, U_k+1, U_k+2) seen along the planes of\n"
    "                  the spectral test, each plane a vertical line; at most 2^20 points\n"
    "  --size N|WxH    the picture's size in pixels, a square of side N or W x H, each\n"
    "                  from 8 to 4096 (default 400)\n"
    "  --view 2|3      the pairs (2, the default) or the triples along their planes (3)\n"
    "  --view I,J|I,J,K\n"
    "                  the same for the lags I < J (< K): (U_k+I-1, U_k+J-1[, U_k+K-1]), the\n"
    "                  triples along the planes of that projection; 2 is 1,2 and 3 is 1,2,3\n"
    "  --zoom F        only the corner [0, 1/F)^2 (or ^3), F from 1 (the whole square) to\n"
    "                  2^40, so the lines or planes of a good generator show apart: where\n"
    "                  the seed's cycle holds every state (every non-zero one when C is 0),\n"
    "                  M is at most 2^64 and M/F at most 2^27, all the cycle's points there,\n"
    "                  else those among the stream's first 2^26; at most 2^20 drawn. Default:\n"
    "                  the least of 1, 2, 5, 10, 20, ... whose corner the lines cross about\n"
    "                  every 5 pixels and still holds 200 points (for M near 2^31 F 1000 for\n"
    "                  pairs, 50 for triples), else 1; the report says which. Points are\n"
    "                  drawn larger when few, fainter when they outnumber the pixels\n"
    "\n"
    "Exit codes: 0 done; 1 constants the dialog refuses, a view that does not apply, a\n"
    "corner that holds no point, a failed write or a bad --batch line or none; 2 a usage\n"
    "error; 130 an interrupted --batch (the lines done before the first unfinished one are\n"
    "written).\n";

// The sound generator the other commands start from; --arithmetic dialog reads the texts as
// the dialog reads its fields.
constexpr GeneratorDefaults kAnalyzeDefaults{kSoundGenerator.zo, kSoundGenerator.m,
                                             kSoundGenerator.a, kSoundGenerator.c, true};

constexpr u64 kZoomMost = u64{1} << 40;
constexpr u64 kDefaultSize = 400;
constexpr u64 kLeastSize = 8;
constexpr u64 kMostSize = 4096;

constexpr OptionSpec kOwnSpecs[] = {{"png", true},         {"size", true},  {"view", true},
                                    {"dimensions", true},  {"json", false}, {"normalize", true},
                                    {"projections", true}, {"batch", true}, {"zoom", true}};
enum Option : std::size_t {
    kPng,
    kSize,
    kView,
    kDimensions,
    kJson,
    kNormalize,
    kProjections,
    kBatch,
    kZoom,
    kFirstGenerator
};

struct Options {
    std::optional<std::string> png;
    PictureSize size{static_cast<int>(kDefaultSize), static_cast<int>(kDefaultSize)};
    int view = 2;
    std::vector<int> lags{1, 2};  // of the view
    u64 zoom = 0;                 // the corner [0, 1/zoom)^d; 0: chosen
    int dimensions = kSpectralMost;
    bool json = false;
    Normalization normalization = Normalization::Best;
    std::optional<std::vector<int>> projections;
};

std::vector<OptionSpec> optionSpecs() {
    std::vector<OptionSpec> specs(std::begin(kOwnSpecs), std::end(kOwnSpecs));
    specs.insert(specs.end(), std::begin(kAnyGeneratorSpecs), std::end(kAnyGeneratorSpecs));
    return specs;
}

// Writes the picture's chart to its file (or standard output); false, with the message on
// err unless the reader left, where it cannot.
bool writePicture(const AnalysisReport& report, const PictureFile& file, std::ostream& err) {
    const LatticeView view = latticeView(report.generator, *report.picture);
    prepareFontCache();
    OutputFile output(&err);
    std::string error;
    if (!output.open(file.path, error) ||
        !writeLatticeChart(view, file.size, file.pictureHeight(), output.stream(), error) ||
        !output.commit(error)) {
        if (!readerLeft(file.path)) {
            failure(err, pictureWriteFailure(file.path, error));
        }
        return false;
    }
    return true;
}

// --view: 2 or 3 (the lags 1,2 and 1,2,3), or the lags themselves, ascending; needs --png.
bool readView(const std::string& text, Options& options, std::string& problem) {
    if (text.find(',') == std::string::npos) {
        std::optional<u64> view = readStrictCount(text, 3, problem);
        if (!view || *view < 2) {
            problem = "option '--view': '" + shown(text) + "' is not a whole number from 2 to 3";
            return false;
        }
        options.view = static_cast<int>(*view);
    } else {
        std::vector<int> lags;
        for (const std::string& word : splitList(text)) {
            const std::optional<u64> lag = readStrictCount(word, kProjectionIndexMost, problem);
            if (!lag || *lag < 1 || (!lags.empty() && static_cast<int>(*lag) <= lags.back())) {
                problem = "option '--view': '" + shown(text) +
                          "' is not 2 or 3 ascending lags "
                          "from 1 to " +
                          std::to_string(kProjectionIndexMost);
                return false;
            }
            lags.push_back(static_cast<int>(*lag));
        }
        if (lags.size() > 3) {
            problem = "option '--view': '" + shown(text) + "' is not 2 or 3 ascending lags";
            return false;
        }
        options.view = static_cast<int>(lags.size());
        options.lags = lags;
    }
    if (options.lags.size() != static_cast<std::size_t>(options.view)) {
        options.lags = options.view == 2 ? std::vector<int>{1, 2} : std::vector<int>{1, 2, 3};
    }
    if (!options.png) {
        problem = "option '--view' needs --png";
        return false;
    }
    return true;
}

// The command's own options, read strictly.
bool parseOptions(const ParsedOptions& parsed, Options& options, std::string& problem) {
    const auto& values = parsed.values;
    options.png = values[kPng];
    if (options.png) {
        if (const std::optional<std::string> why = pictureOutputProblem(*options.png, false)) {
            problem = "option '--png': " + *why;
            return false;
        }
    }
    options.json = values[kJson].has_value();
    struct Ranged {
        Option option;
        u64 least;
        u64 most;
        int& target;
    };
    const Ranged ranged[] = {
        {kDimensions, kSpectralLeast, kSpectralWideMost, options.dimensions},
    };
    if (const std::optional<std::string>& given = values[kSize]) {
        const std::optional<PictureSize> size =
            readPictureSize(*given, kLeastSize, kMostSize, problem);
        if (!size) {
            problem = "option '--size': " + problem;
            return false;
        }
        if (!options.png) {
            problem = "option '--size' needs --png";
            return false;
        }
        options.size = *size;
    }
    for (const Ranged& entry : ranged) {
        const std::optional<std::string>& given = values[entry.option];
        if (!given) {
            continue;
        }
        const std::string name = "option '--" + std::string(kOwnSpecs[entry.option].name) + "'";
        std::optional<u64> value = readStrictCount(*given, entry.least, entry.most, problem);
        if (!value) {
            problem = name + ": " + problem;
            return false;
        }
        entry.target = static_cast<int>(*value);
    }
    if (const std::optional<std::string>& given = values[kView]) {
        if (!readView(*given, options, problem)) {
            return false;
        }
    }
    if (const std::optional<std::string>& given = values[kZoom]) {
        const std::optional<u64> zoom = readStrictCount(*given, 1, kZoomMost, problem);
        if (!zoom) {
            problem = "option '--zoom': " + problem;
            return false;
        }
        if (!options.png) {
            problem = "option '--zoom' needs --png";
            return false;
        }
        options.zoom = *zoom;
    }
    if (const std::optional<std::string>& given = values[kNormalize]) {
        const std::optional<Normalization> normalization = normalizationNamed(*given);
        if (!normalization) {
            problem = "option '--normalize': '" + shown(*given) +
                      "' is not one of best, laminated, rogers";
            return false;
        }
        options.normalization = *normalization;
    }
    if (const std::optional<std::string>& given = values[kProjections]) {
        options.projections = readProjectionBounds(*given, problem);
        if (!options.projections) {
            return false;
        }
    }
    return true;
}

constexpr const char* kFamilyUsage =
    "\n"
    "A family beyond the LCG (--generator mrg|combined|mwc or a preset's name) gets the same\n"
    "figures from its characteristic polynomial and its lattice: the period (maximal exactly\n"
    "when the polynomial is primitive mod a prime m, the condition that fails named, or\n"
    "undetermined with the part of m^k - 1 left unfactored), a combination's as the lcm of its\n"
    "components' with the lattice of its equivalent MRG of modulus m_1*...*m_J, an MWC's from\n"
    "its equivalent LCG; the spectral test and --projections as above. --batch and --png take\n"
    "only LCGs.\n";

// The analysis of a family's definition, printed; options as for an LCG without a picture.
int analyzeFamilyCommand(const FamilyDefinition& definition, const Options& options,
                         std::ostream& out, std::ostream& err) {
    if (options.png) {
        return usageError(err, "analyze",
                          std::string("option '--png' does not go with '--generator ") +
                              familyKindName(definition.kind) + "'");
    }
    FamilyRequest request;
    request.definition = definition;
    request.dimensions = options.dimensions;
    request.normalization = options.normalization;
    request.projections = options.projections;
    FamilyAnalysis analysis;
    try {
        analysis = analyzeFamily(request);
    } catch (const std::invalid_argument& error) {
        return failure(err, error.what());
    }
    if (options.json) {
        out << dumpExact(familyAnalysisJson(definition, analysis), 2) << "\n";
    } else {
        out << familyAnalysisText(definition, analysis);
    }
    return kExitOk;
}

}  // namespace

int analyzeCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err) {
    const std::vector<OptionSpec> specs = optionSpecs();
    ParsedOptions parsed;
    std::string problem;
    if (!readOptions(argc, args, specs, parsed, problem)) {
        return usageError(err, "analyze", problem);
    }
    if (parsed.help) {
        out << kUsage << kFamilyUsage << familyHelp();
        return kExitOk;
    }
    Options options;
    if (!parseOptions(parsed, options, problem)) {
        return usageError(err, "analyze", problem);
    }
    if (const std::optional<std::string>& source = parsed.values[kBatch]) {
        for (std::size_t i = 0; i < kFirstGenerator + std::size(kAnyGeneratorSpecs); ++i) {
            if (parsed.values[i] && i != kBatch && i != kDimensions && i != kNormalize &&
                i != kProjections) {
                return usageError(
                    err, "analyze",
                    "option '--" + std::string(specs[i].name) + "' does not go with '--batch'");
            }
        }
        if (const std::optional<std::string> clash =
                outputOverInput({{"--batch", *source}}, {{"standard output", "-"}})) {
            return usageError(err, "analyze", shown(*clash));
        }
        BatchSettings settings;
        settings.dimensions = options.dimensions;
        settings.normalization = options.normalization;
        settings.projections = options.projections;
        return analyzeBatch(*source, settings, out, err);
    }
    std::optional<FamilyDefinition> family;
    if (const int code =
            readFamilyDefinition(parsed, kFirstGenerator, "analyze", false, family, err);
        code != kExitOk) {
        return code;
    }
    if (family) {
        return analyzeFamilyCommand(*family, options, out, err);
    }
    GeneratorChoice choice;
    if (const int code =
            readGeneratorChoice(parsed, kFirstGenerator, "analyze", kAnalyzeDefaults, choice, err);
        code != kExitOk) {
        return code;
    }
    printNotes(choice.notes, err);

    AnalysisRequest request;
    request.generator = choice.generator;
    request.dimensions = options.dimensions;
    request.normalization = options.normalization;
    request.besideDialog = choice.dialogConstants;
    request.projections = options.projections;
    std::optional<PictureFile> file;
    if (options.png) {
        // Lines about five pixels apart in the plot, which takes some three quarters.
        const int side = std::min(options.size.width, options.size.height);
        request.picture = PictureRequest{options.lags, options.zoom,
                                         static_cast<u64>(std::max(4, side * 3 / 4 / 5))};
        file = PictureFile{*options.png, options.size.width, options.size.height};
    }
    // Without an InterruptScope a signal ends the process, so the stop is never seen here.
    std::atomic<std::int64_t> done{0};
    const AnalysisReport analysis = analyzeGenerator(request, RunControl{&interruptFlag(), &done});
    if (analysis.pictureRefused) {
        return failure(err,
                       "--view 3 needs the planes of the spectral test, which does not apply: " +
                           *analysis.pictureRefused);
    }
    if (analysis.picture) {
        if (const std::optional<std::string> empty = emptyPictureReason(*analysis.picture)) {
            return failure(err, "no picture written: " + *empty);
        }
    }
    // With the picture on standard output the report goes to standard error.
    const bool pictureToOutput = options.png && *options.png == "-";
    std::ostream& report = pictureToOutput ? err : out;
    if (file && !writePicture(analysis, *file, err)) {
        // A reader that took the part of the picture it wanted ends the command quietly.
        return readerLeft(file->path) ? kExitOk : kExitFailure;
    }
    if (options.json) {
        // A file name need not be UTF-8, which JSON text must be.
        report << dumpExact(analysisJson(analysis, file), 2) << "\n";
    } else {
        report << analysisText(analysis, file);
    }
    // main ends every command through finishOutput, which tells a failed report.
    return kExitOk;
}
