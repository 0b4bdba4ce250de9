// orvalis_compare: this tracker beside OpenCV's KCF, CSRT and MOSSE on the same preloaded
// frames, in one run: synthetic and photograph sequences with ground truth, each tracked from
// the true start box and from starts moved 2 pixels either way, and real videos measured by
// their forward-backward error. Prints Markdown tables (the measures of each run from the given
// start, the long-term scores of all runs); can write them, a plot of the centre error over the
// frames, and success and precision plots.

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

// Returned when a photograph, video or annotation cannot be read or an output file cannot be
// written; a bad command line gives 2 instead.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Counts steps, not frames: the loader is asked for one frame more, so 100 steps take 101 frames.
constexpr int kForwardFrames = 100;

// An empty path means that output is not written, and an empty `only` selects every sequence.
struct Options {
    std::string dataDir{"/usr/share/doc/opencv-doc/examples/data"};
    std::string markdownPath;
    std::string plotPath;
    std::string curvesPath;
    std::string only;
    bool movedStarts{true};
    // The macro has to expand to a string literal, because it is joined to the rest of the path by
    // literal concatenation at build time.
    std::string walkers{ORVALIS_SOURCE_DIR "/tests/data/vtest-walkers.csv"};
    int frames{300};
    bool help{false};
};

const char* const kUsage =
    "usage: orvalis_compare [--data DIR] [--markdown FILE] [--plot FILE.png] [--curves FILE.png]\n"
    "                       [--frames N] [--only TEXT] [--walkers FILE] [--given-start-only]\n"
    "  --data DIR       the photographs and videos of Debian's opencv-doc package\n"
    "                   (default /usr/share/doc/opencv-doc/examples/data)\n"
    "  --markdown FILE  also write the tables there\n"
    "  --plot FILE      centre error over the frames, as PNG\n"
    "  --curves FILE    success and precision plots of the sequences with ground truth, as PNG\n"
    "  --given-start-only  track each sequence with ground truth from its true start box only,\n"
    "                   not also from the box moved 2 pixels up-left and down-right\n"
    "  --frames N       frames of each sequence with ground truth, 200 to 2000 (default 300)\n"
    "  --only TEXT      only the sequences whose name starts with TEXT\n"
    "  --walkers FILE   annotation of the vtest.avi walkers (default: the source tree's\n"
    "                   tests/data/vtest-walkers.csv)\n";

// Reads the arguments from left to right, a repeated option overriding its earlier value. Help
// ends the parsing at once with success, so whatever follows it is not checked. On false, `error`
// holds the message and `options` may be partly filled.
bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            options.help = true;
            return true;
        }
        if (flag == "--given-start-only") {
            options.movedStarts = false;
            continue;
        }
        // The options without a value are dealt with above, so from here on each flag needs a
        // following argument. When there is none, the message tells a known option that lacks its
        // value from an unknown one.
        if (i + 1 >= argc) {
            error = flag == "--data" || flag == "--markdown" || flag == "--plot" || flag == "--curves" ||
                                flag == "--frames" || flag == "--only" || flag == "--walkers"
                        ? flag + " needs a value"
                        : "unknown option " + flag;
            return false;
        }
        // Takes the next argument whatever it looks like: `--only --plot` sets the filter to
        // "--plot".
        const std::string value = argv[++i];
        if (flag == "--data") {
            options.dataDir = value;
        } else if (flag == "--markdown") {
            options.markdownPath = value;
        } else if (flag == "--plot") {
            options.plotPath = value;
        } else if (flag == "--curves") {
            options.curvesPath = value;
        } else if (flag == "--only") {
            options.only = value;
        } else if (flag == "--walkers") {
            options.walkers = value;
        } else if (flag == "--frames") {
            int frames = 0;
            // from_chars skips no spaces and stops at the first character that is not part of the
            // number, so "300x" parses as 300 and only the comparison of `ptr` with the end
            // refuses it. A number too large for int is caught through `ec`.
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

/// With ground truth, from each start in `starts` (offsets of the true start box); without, once.
void runAll(const Sequence& sequence, const std::vector<TrackerKind>& kinds, bool withTruth,
            const std::vector<cv::Point2d>& starts, std::vector<Result>& results) {
    // Results are appended tracker by tracker, with the starts in the inner loop. With the moved
    // starts on, each tracker therefore adds three consecutive results: the true box, then the box
    // at (-2, -2), then at (2, 2).
    for (const TrackerKind& kind : kinds) {
        std::cerr << "  " << kind.name << std::endl;
        // Without ground truth `starts` is not used, and each tracker adds one result.
        if (!withTruth) {
            results.push_back(evaluateForwardBackward(sequence, kind));
            continue;
        }
        for (const cv::Point2d& offset : starts) results.push_back(evaluateWithTruth(sequence, kind, offset));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Set before the first imread, whose own warning about an unreadable file would otherwise
    // appear beside the message printed below.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::cerr << "orvalis_compare: " << error << '\n' << kUsage;
        return kExitUsage;
    }
    if (options.help) {
        std::cout << kUsage;
        return 0;
    }
    const std::filesystem::path data(options.dataDir);
    std::vector<std::string> missing;
    // Notes an unreadable file and carries on with an empty image, so that a single message can
    // name all the missing files.
    const auto photo = [&](const char* file) {
        const cv::Mat image = cv::imread((data / file).string());
        if (image.empty()) missing.push_back(file);
        return image;
    };
    const cv::Mat background = photo("building.jpg");
    const cv::Mat patch = photo("baboon.jpg");
    const cv::Mat fruits = photo("fruits.jpg");
    const cv::Mat home = photo("home.jpg");
    const cv::Mat butterfly = photo("butterfly.jpg");
    const cv::Mat starryNight = photo("starry_night.jpg");
    const cv::Mat graffiti = photo("graf1.png");
    const cv::Mat fish = photo("HappyFish.jpg");
    const cv::Mat board = photo("board.jpg");
    const cv::Mat aero = photo("aero1.jpg");
    const cv::Mat orange = photo("orange.jpg");
    // All photographs are required, even when --only leaves out the sequences that use them. The
    // test has to come before the flip, the crop and the scenes below, which use the images
    // without checking them.
    if (!missing.empty()) {
        std::string names;
        for (const std::string& name : missing) names += " " + name;
        std::cerr << "orvalis_compare: cannot read" << names << " in '" << options.dataDir
                  << "' (Debian's opencv-doc package installs them)\n";
        return kExitFailure;
    }
    // One thread everywhere: OpenCV's trackers would otherwise spread over the cores while
    // this tracker runs on one, and the times would compare machines, not trackers.
    cv::setNumThreads(1);

    const std::vector<TrackerKind> kinds = comparedTrackers();
    // The given start and, for robustness, the start box moved 2 pixels either way.
    std::vector<cv::Point2d> starts{{0.0, 0.0}};
    if (options.movedStarts) starts.insert(starts.end(), {{-2.0, -2.0}, {2.0, 2.0}});
    std::vector<Result> results;
    // A case-sensitive prefix test: "held out" selects three sequences, and "vtest" both the
    // forward-backward and the annotated walkers. A name shorter than the filter does not match.
    const auto wanted = [&](const std::string& name) {
        return name.compare(0, options.only.size(), options.only) == 0;
    };
    const auto withTruth = [&](const Sequence& sequence) {
        std::cerr << sequence.name << " (" << sequence.frames.size() << " frames)" << std::endl;
        runAll(sequence, kinds, true, starts, results);
    };
    // The name is tested before the sequence is made, so a sequence that is not selected costs no
    // drawing.
    const auto photoCase = [&](const std::string& name, const cv::Mat& back, const cv::Mat& object, PhotoVariant variant) {
        if (wanted(name)) withTruth(makePhotoSequence(name, back, object, variant, options.frames));
    };
    const auto occlusionCase = [&](const OcclusionScene& scene) {
        if (wanted(scene.name)) withTruth(makeOcclusionSequence(scene, options.frames));
    };
    if (wanted("bouncing square (benchmark)")) withTruth(makeBouncingSquare(options.frames));
    photoCase("photo patch on a curve", background, patch, PhotoVariant::Plain);
    photoCase("with noise and brightness change", background, patch, PhotoVariant::NoiseAndBrightness);
    photoCase("hidden for 20 frames", background, patch, PhotoVariant::Hidden);
    cv::Mat mirrored;
    // Flip code 1 swaps left and right: the distractor keeps the colours and texture of the
    // tracked patch but not its layout.
    cv::flip(patch, mirrored, 1);
    // The values follow the member order of OcclusionScene. Here the empty image means no
    // distractor, `true` a vertical post, then come 20 hidden frames, a sway of 20 pixels and a
    // sway period of 150 frames.
    occlusionCase({"behind a post", background, patch, fruits, cv::Mat(), true, 20, 20.0, 150.0});
    occlusionCase({"behind a post, similar distractor", background, patch, fruits, mirrored, true, 20, 20.0, 150.0});
    // Kept out of the guard's development: other photographs, motions and occluders, looked
    // at only once the guard was finished.
    cv::Mat fishCrop = fish(cv::Rect(fish.cols / 2, 0, fish.cols / 2, fish.rows / 2)).clone();
    photoCase("held out: other photos, noise and brightness change", aero, orange, PhotoVariant::NoiseAndBrightness);
    // With `false` the occluder is a bar and the object crosses it vertically.
    occlusionCase({"held out: behind a bar", home, butterfly, starryNight, cv::Mat(), false, 20, 30.0, 110.0});
    // The object is hidden for 12 frames instead of 20; as the speed follows from the length of
    // the crossing, it moves faster.
    occlusionCase({"held out: behind a post, faster, other distractor", graffiti, fish, board, fishCrop, true, 12, 35.0, 90.0});

    struct VideoCase {
        const char* name;
        const char* file;
        int first;
        cv::Rect2d start;
    };
    // Boxes are x, y, width, height in the frame `first`: the first one spans columns 643 to 683
    // and rows 242 to 322.
    const VideoCase videos[] = {
        {"vtest.avi, walker (forward-backward)", "vtest.avi", 0, {643, 242, 40, 80}},
        {"vtest.avi, second walker (forward-backward)", "vtest.avi", 0, {250, 221, 36, 88}},
        {"vtest.avi, third walker (forward-backward)", "vtest.avi", 0, {500, 157, 32, 76}},
    };
    // A failed video or walker is remembered here and skipped, so the other sequences still reach
    // the tables while the exit code reports the failure.
    int status = 0;
    for (const VideoCase& video : videos) {
        if (!wanted(video.name)) continue;
        const Sequence sequence =
            loadVideo(video.name, (data / video.file).string(), video.first, kForwardFrames + 1, video.start);
        if (sequence.frames.empty()) {
            std::cerr << "orvalis_compare: cannot read " << kForwardFrames + 1 << " frames of '"
                      << (data / video.file).string() << "'\n";
            status = kExitFailure;
            continue;
        }
        std::cerr << sequence.name << std::endl;
        runAll(sequence, kinds, false, starts, results);
    }

    const char* const walkerNames[] = {"vtest.avi, walker 1 (annotated)", "vtest.avi, walker 2 (annotated)",
                                       "vtest.avi, walker 3 (annotated)"};
    // The whole video is decoded once for the three walkers, and not at all when none of them is
    // selected.
    if (wanted(walkerNames[0]) || wanted(walkerNames[1]) || wanted(walkerNames[2])) {
        const std::vector<cv::Mat> video = loadVideoFrames((data / "vtest.avi").string());
        for (int walker = 1; walker <= 3; ++walker) {
            // Walkers are numbered from 1 in the annotation, names from 0 in the array: walker 1
            // is walkerNames[0].
            if (!wanted(walkerNames[walker - 1])) continue;
            const Sequence sequence = annotatedWalker(walkerNames[walker - 1], video, options.walkers, walker);
            // Empty frames can come from the video, the annotation file or a walker without a box
            // at frame 0, so the message names both sources.
            if (sequence.frames.empty()) {
                std::cerr << "orvalis_compare: cannot read vtest.avi or walker " << walker << " of '"
                          << options.walkers << "'\n";
                status = kExitFailure;
                continue;
            }
            withTruth(sequence);
        }
    }

    const std::string table = markdownTable(results) + "\n" + scoresTable(results);
    // Printed before any file is written, so a failed write does not lose the measurements.
    std::cout << table;
    if (!options.markdownPath.empty()) {
        std::ofstream out(options.markdownPath);
        out << measuresNote() << table;
        // Flushing pushes the buffered text out while its failure can still be reported; a file
        // that could not be opened shows up here too.
        if (!out.flush()) {
            std::cerr << "orvalis_compare: cannot write '" << options.markdownPath << "'\n";
            return kExitFailure;
        }
    }
    // The plot is drawn only when a path was given. A failure returns at once, so the curves are
    // then not written.
    if (!options.plotPath.empty() && !writeErrorPlot(results, options.plotPath)) {
        std::cerr << "orvalis_compare: cannot write '" << options.plotPath << "'\n";
        return kExitFailure;
    }
    if (!options.curvesPath.empty() && !writeCurvePlot(results, options.curvesPath)) {
        std::cerr << "orvalis_compare: cannot write '" << options.curvesPath << "'\n";
        return kExitFailure;
    }
    return status;
}
