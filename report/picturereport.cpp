#include "report/picturereport.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <sstream>
#include <vector>

#include "report/analysisreport.h"
#include "report/text.h"

namespace pellucine {

namespace {

using u64 = std::uint64_t;
using Json = nlohmann::ordered_json;

// The names of the view's coordinates: U_k, U_k+1, ...
std::vector<std::string> lagNames(const std::vector<int>& lags) {
    std::vector<std::string> names;
    for (int lag : lags) {
        names.push_back(lag == 1 ? std::string("U_k") : "U_k+" + std::to_string(lag - 1));
    }
    return names;
}

// "1/F" for a corner of side 1/F, "1" for the whole square or cube.
std::string sideText(u64 zoom) {
    return zoom == 1 ? std::string("1") : "1/" + std::to_string(zoom);
}

std::string planesText(const std::vector<std::int64_t>& s, const std::vector<std::string>& names) {
    return planeEquation({s.begin(), s.end()},
                         {names[0].c_str(), names[1].c_str(), names[2].c_str()});
}

}  // namespace

LatticeView latticeView(const AnyGenerator& generator, const LatticePicture& picture) {
    LatticeView view;
    view.constants = generator.describe();
    view.names = lagNames(picture.lags);
    if (picture.lags.size() == 3) {
        const std::vector<std::int64_t>& s = picture.planeVector;
        view.planes = {s[0], s[1], s[2]};
        view.planeText = planesText(s, view.names);
    }
    view.side = 1 / static_cast<double>(picture.zoom);
    view.sideText = sideText(picture.zoom);
    view.points = picture.points;
    return view;
}

std::string pictureText(const LatticePicture& picture, const PictureFile& file) {
    std::ostringstream out;
    const std::vector<std::string> names = lagNames(picture.lags);
    const bool pairs = picture.lags.size() == 2;
    const u64 points = picture.points.size();
    const std::string corner = "[0, " + sideText(picture.zoom) + ")^" + (pairs ? "2" : "3");
    out << "Picture: " << file.path << ", " << file.size << " x " << file.pictureHeight()
        << " pixels with axes and a title: ";
    if (picture.zoom == 1) {
        out << (picture.all ? "" : "the first ")
            << plural(points, pairs ? "pair" : "triple", pairs ? "pairs" : "triples");
    } else {
        out << (picture.capped ? "the first " : "the ")
            << plural(points, pairs ? "pair" : "triple", pairs ? "pairs" : "triples");
    }
    out << " (" << names[0] << ", " << names[1] << (pairs ? "" : ", " + names[2]) << ")";
    if (picture.zoom != 1) {
        out << " in the corner " << corner;
        if (picture.walked) {
            out << " of the whole cycle" << (picture.capped ? " by " + names[0] : "");
        } else {
            out << " among " << (picture.all ? "all " : "the first ") << picture.scanned
                << " of the stream";
        }
    }
    if (pairs) {
        out << ", " << names[0] << " to the right and " << names[1] << " upwards.\n";
    } else {
        out << ", seen along the planes " << planesText(picture.planeVector, names)
            << " = const:\n  each plane shows as a vertical line, and " << *picture.planes << " of "
            << (*picture.planes == 1 ? "them holds" : "them hold") << " the triples drawn.\n";
    }
    const char* lines = pairs ? "lines" : "planes";
    if (picture.zoomChosen && picture.zoom != 1 && picture.linesAcross) {
        out << "  The corner is chosen so that the " << *picture.linesAcross << " " << lines
            << " crossing it stand apart; --zoom 1 draws the whole " << (pairs ? "square" : "cube")
            << ".\n";
    } else if (picture.linesHidden) {
        out << "  About " << *picture.linesAcross << " " << lines << " cross the whole "
            << (pairs ? "square" : "cube")
            << ", too close to show, and no corner within reach holds enough points to part "
               "them.\n";
    }
    return out.str();
}

std::optional<std::string> emptyPictureReason(const LatticePicture& picture) {
    if (!picture.points.empty() || picture.stopped) {
        return std::nullopt;
    }
    const bool pairs = picture.lags.size() == 2;
    const std::string corner = "[0, " + sideText(picture.zoom) + ")^" + (pairs ? "2" : "3");
    std::string reason = "the corner " + corner + " holds none of ";
    if (picture.walked) {
        return reason + "the cycle's points: try a smaller --zoom";
    }
    reason += (picture.all ? "the " : "the first ") + std::to_string(picture.scanned) + " " +
              (pairs ? "pairs" : "triples") + " of the stream";
    if (picture.zoom != 1) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.2g",
                      static_cast<double>(picture.scanned) /
                          std::pow(static_cast<double>(picture.zoom), pairs ? 2.0 : 3.0));
        reason += ", of which it is expected to hold about ";
        reason += expected;
        reason +=
            "; a smaller --zoom draws some (a corner of the whole cycle is walked only where "
            "the cycle holds every state, M is at most 2^64 and M/F at most 2^27)";
    }
    return reason;
}

Json pictureJson(const LatticePicture& picture, const PictureFile& file) {
    const int view = static_cast<int>(picture.lags.size());
    const u64 points = picture.points.size();
    Json json = {{"path", file.path}, {"size", file.size},    {"height", file.pictureHeight()},
                 {"view", view},      {"lags", picture.lags}, {"points", points},
                 {"all", picture.all}};
    json["zoomChosen"] = picture.zoomChosen;
    if (picture.zoom != 1) {
        json["zoom"] = picture.zoom;
        json["wholeCycle"] = picture.walked;
        json["scanned"] = picture.walked ? Json(nullptr) : Json(picture.scanned);
    }
    if (view == 3) {
        json["planeVector"] = picture.planeVector;
        json["planes"] = *picture.planes;
    }
    return json;
}

}  // namespace pellucine
