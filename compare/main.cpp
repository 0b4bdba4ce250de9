// orvalis_compare: this tracker beside OpenCV's KCF, CSRT and MOSSE on the same preloaded
// frames, in one run: synthetic and photograph sequences with ground truth, and real videos
// measured by their forward-backward error. Prints a Markdown table; can write it and a plot
// of the centre error over the frames.

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include "compare/ComparedTrackers.h"
#include "compare/Evaluation.h"
#include "compare/Report.h"
#include "compare/Sequences.h"

namespace {

using namespace mq::compare;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kForwardFrames = 100;

struct Options {
    std::string dataDir{"/usr/share/doc/opencv-doc/examples/data"};
    std::string markdownPath;
    std::string plotPath;
    int frames{300};
};

const char* const kUsage =
    "usage: orvalis_compare [--data DIR] [--markdown FILE] [--plot FILE.png] [--frames N]\n"
    "  --data DIR       the photographs and videos of Debian's opencv-doc package\n"
    "                   (default /usr/share/doc/opencv-doc/examples/data)\n"
    "  --markdown FILE  also write the table there\n"
    "  --plot FILE      centre error over the frames, as PNG\n"
    "  --frames N       frames of each sequence with ground truth, 200 to 2000 (default 300)\n";

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) {
            error = flag == "--data" || flag == "--markdown" || flag == "--plot" || flag == "--frames"
                        ? flag + " needs a value"
                        : "unknown option " + flag;
            return false;
        }
        const std::string value = argv[++i];
        if (flag == "--data") {
            options.dataDir = value;
        } else if (flag == "--markdown") {
            options.markdownPath = value;
        } else if (flag == "--plot") {
            options.plotPath = value;
        } else if (flag == "--frames") {
            int frames = 0;
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), frames);
            // At least 200 frames: the hidden stretch of the photograph sequences ends at 170.
            if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() || frames < 200 ||
                frames > 2000) {
                error = "--frames: '" + value + "' is not a whole number from 200 to 2000";
                return false;
            }
            options.frames = frames;
        } else {
            error = "unknown option " + flag;
            return false;
        }
    }
    return true;
}

void runAll(const Sequence& sequence, const std::vector<TrackerKind>& kinds, bool withTruth,
            std::vector<Result>& results) {
    for (const TrackerKind& kind : kinds) {
        std::cerr << "  " << kind.name << std::endl;
        results.push_back(withTruth ? evaluateWithTruth(sequence, kind) : evaluateForwardBackward(sequence, kind));
    }
}

}  // namespace

int main(int argc, char** argv) {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::cerr << "orvalis_compare: " << error << '\n' << kUsage;
        return kExitUsage;
    }
    const std::filesystem::path data(options.dataDir);
    const cv::Mat background = cv::imread((data / "building.jpg").string());
    const cv::Mat patch = cv::imread((data / "baboon.jpg").string());
    if (background.empty() || patch.empty()) {
        std::cerr << "orvalis_compare: cannot read building.jpg and baboon.jpg in '" << options.dataDir
                  << "' (Debian's opencv-doc package installs them)\n";
        return kExitFailure;
    }
    // One thread everywhere: OpenCV's trackers would otherwise spread over the cores while
    // this tracker runs on one, and the times would compare machines, not trackers.
    cv::setNumThreads(1);

    const std::vector<TrackerKind> kinds = comparedTrackers();
    std::vector<Result> results;
    const auto withTruth = [&](const Sequence& sequence) {
        std::cerr << sequence.name << " (" << sequence.frames.size() << " frames)" << std::endl;
        runAll(sequence, kinds, true, results);
    };
    withTruth(makeBouncingSquare(options.frames));
    withTruth(makePhotoSequence("photo patch on a curve", background, patch, PhotoVariant::Plain, options.frames));
    withTruth(makePhotoSequence("with noise and brightness change", background, patch,
                                PhotoVariant::NoiseAndBrightness, options.frames));
    withTruth(makePhotoSequence("hidden for 20 frames", background, patch, PhotoVariant::Hidden, options.frames));

    struct VideoCase {
        const char* name;
        const char* file;
        int first;
        cv::Rect2d start;
    };
    const VideoCase videos[] = {
        {"vtest.avi, walker (forward-backward)", "vtest.avi", 0, {643, 242, 40, 80}},
        {"vtest.avi, second walker (forward-backward)", "vtest.avi", 0, {250, 221, 36, 88}},
        {"vtest.avi, third walker (forward-backward)", "vtest.avi", 0, {500, 157, 32, 76}},
    };
    int status = 0;
    for (const VideoCase& video : videos) {
        const Sequence sequence =
            loadVideo(video.name, (data / video.file).string(), video.first, kForwardFrames + 1, video.start);
        if (sequence.frames.empty()) {
            std::cerr << "orvalis_compare: cannot read " << kForwardFrames + 1 << " frames of '"
                      << (data / video.file).string() << "'\n";
            status = kExitFailure;
            continue;
        }
        std::cerr << sequence.name << std::endl;
        runAll(sequence, kinds, false, results);
    }

    const std::string table = markdownTable(results);
    std::cout << table;
    if (!options.markdownPath.empty()) {
        std::ofstream out(options.markdownPath);
        out << table;
        if (!out.flush()) {
            std::cerr << "orvalis_compare: cannot write '" << options.markdownPath << "'\n";
            return kExitFailure;
        }
    }
    if (!options.plotPath.empty() && !writeErrorPlot(results, options.plotPath)) {
        std::cerr << "orvalis_compare: cannot write '" << options.plotPath << "'\n";
        return kExitFailure;
    }
    return status;
}
