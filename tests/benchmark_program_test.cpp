#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "benchmark/BouncingSquare.h"

namespace {

using mq::benchmark::BouncingSquare;

const char* const kBanner =
    "############################################\n"
    "\n"
    "Orvalis v9.0.1 benchmark\n"
    "\n"
    "This application will process 100 frames and will\n"
    "calculate medium time of one frame processing.\n"
    "\n"
    "############################################\n"
    "\n";

const char* const kPrompts =
    "Set tracking rectangle size (from 16 to 256): "
    "Set search window size 128 or 256: "
    "Set number of channels: "
    "Multiple threads ? (0 - no, 1 - yes): ";

struct ProgramRun {
    int status{-1};
    std::string output;
    std::string errors;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Runs the program as a user does, with `input` on its standard input (none at all when
/// `input` is null).
ProgramRun runProgram(const char* input, const std::string& arguments, const char* program = ORVALIS_BENCHMARK_PATH) {
    // The process id keeps runs of other build trees on the same machine out of these files.
    const std::string base = ::testing::TempDir() + "orvalis_benchmark_" + std::to_string(getpid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string redirect = " < /dev/null";
    if (input != nullptr) {
        std::ofstream(base + ".in", std::ios::binary) << input;
        redirect = " < '" + base + ".in'";
    }
    const std::string command =
        std::string("'") + program + "' " + arguments + redirect + " > '" + base + ".out' 2> '" + base + ".err'";
    ProgramRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = readFile(base + ".out");
    run.errors = readFile(base + ".err");
    return run;
}

struct ReportLine {
    std::string text;
    std::vector<std::string> times;  ///< minimum, mean and maximum as written
    float minimum{0.0f};
    float mean{0.0f};
    float maximum{0.0f};
    unsigned long mode{0};
    long x{0};
    long y{0};
    float velX{0.0f};
    float velY{0.0f};
    float correlation{0.0f};
};

std::string defaultFormatted(float value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

bool isInteger(const std::string& text, bool allowSign) {
    const std::size_t first = allowSign && !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > first && text.find_first_not_of("0123456789", first) == std::string::npos;
}

bool isFloat(const std::string& text) {
    std::size_t used = 0;
    try {
        std::stof(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    return used == text.size();
}

/// Reads "Time T -> T -> T msec  mode = M x = X y = Y velX = F velY = F corr = F": the literals
/// exactly, each value a run of non-blank characters of the expected kind.
bool parseReportLine(const std::string& text, ReportLine& line) {
    static const char* const literals[] = {"Time ", " -> ", " -> ", " msec  mode = ", " x = ",
                                           " y = ", " velX = ", " velY = ", " corr = "};
    std::vector<std::string> fields;
    std::size_t pos = 0;
    for (const char* literal : literals) {
        const std::size_t length = std::strlen(literal);
        if (text.compare(pos, length, literal) != 0) return false;
        pos += length;
        std::size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        if (end == pos) return false;
        fields.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    if (pos != text.size()) return false;
    if (!isFloat(fields[0]) || !isFloat(fields[1]) || !isFloat(fields[2]) || !isInteger(fields[3], false) ||
        !isInteger(fields[4], true) || !isInteger(fields[5], true) || !isFloat(fields[6]) || !isFloat(fields[7]) ||
        !isFloat(fields[8])) {
        return false;
    }
    line.text = text;
    line.times = {fields[0], fields[1], fields[2]};
    line.minimum = std::stof(fields[0]);
    line.mean = std::stof(fields[1]);
    line.maximum = std::stof(fields[2]);
    line.mode = std::stoul(fields[3]);
    line.x = std::stol(fields[4]);
    line.y = std::stol(fields[5]);
    line.velX = std::stof(fields[6]);
    line.velY = std::stof(fields[7]);
    line.correlation = std::stof(fields[8]);
    return true;
}

/// Splits the output after banner and prompts into report lines, checking each one's form.
std::vector<ReportLine> reportLines(const std::string& output) {
    const std::string head = std::string(kBanner) + kPrompts;
    EXPECT_EQ(output.substr(0, head.size()), head);
    std::vector<ReportLine> lines;
    if (output.compare(0, head.size(), head) != 0) return lines;

    std::istringstream rest(output.substr(head.size()));
    std::string text;
    while (std::getline(rest, text)) {
        ReportLine line;
        if (!parseReportLine(text, line)) {
            ADD_FAILURE() << "not a report line: '" << text << "'";
            continue;
        }
        // Milliseconds from whole microseconds, written with the stream's default formatting.
        for (const std::string& field : line.times) {
            const float value = std::stof(field);
            EXPECT_EQ(defaultFormatted(value), field) << text;
            EXPECT_NEAR(value * 1000.0f, std::round(value * 1000.0f), 1e-2f * std::fmax(1.0f, value)) << text;
        }
        EXPECT_LE(line.minimum, line.mean) << text;
        EXPECT_LE(line.mean, line.maximum) << text;
        lines.push_back(line);
    }
    EXPECT_EQ(output.back(), '\n');
    return lines;
}

/// Two runs on the same answers track the same way. The floats are compared with a margin: a
/// transform backend may choose its algorithm per run and round differently.
void expectSameTracking(const ReportLine& a, const ReportLine& b) {
    EXPECT_EQ(a.mode, b.mode) << a.text << "\n" << b.text;
    EXPECT_EQ(a.x, b.x) << a.text << "\n" << b.text;
    EXPECT_EQ(a.y, b.y) << a.text << "\n" << b.text;
    EXPECT_NEAR(a.velX, b.velX, 1e-3f) << a.text << "\n" << b.text;
    EXPECT_NEAR(a.velY, b.velY, 1e-3f) << a.text << "\n" << b.text;
    EXPECT_NEAR(a.correlation, b.correlation, 1e-3f) << a.text << "\n" << b.text;
}

/// The square's centre at the end of each block of 100 frames.
std::vector<int64_t> blockEndCentres(int rectangleSize, int searchWindowSize, int blocks) {
    BouncingSquare scene(rectangleSize, searchWindowSize);
    std::vector<int64_t> centres;
    for (int frame = 1; frame <= blocks * 100; ++frame) {
        scene.step();
        if (frame % 100 == 0) centres.push_back(scene.x());
    }
    return centres;
}

TEST(BenchmarkProgramTest, AnswersOnStandardInputGiveThreeReportsOnTheSquare) {
    const ProgramRun run = runProgram("128\n256\n3\n1\n", "--frames 300");
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    const std::vector<ReportLine> lines = reportLines(run.output);
    ASSERT_EQ(lines.size(), 3u) << run.output;
    const std::vector<int64_t> centres = blockEndCentres(128, 256, 3);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].mode, 1u) << lines[i].text;
        EXPECT_LE(std::llabs(lines[i].x - centres[i]), 2) << lines[i].text;
        EXPECT_LE(std::llabs(lines[i].y - centres[i]), 2) << lines[i].text;
        EXPECT_GT(lines[i].maximum, 0.0f) << lines[i].text;
    }
}

TEST(BenchmarkProgramTest, SmallWindowAnswersOnOneLine) {
    const ProgramRun run = runProgram("64 128 3 1", "--frames 300");
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::vector<ReportLine> lines = reportLines(run.output);
    ASSERT_EQ(lines.size(), 3u) << run.output;
    const std::vector<int64_t> centres = blockEndCentres(64, 128, 3);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].mode, 1u) << lines[i].text;
        EXPECT_LE(std::llabs(lines[i].x - centres[i]), 2) << lines[i].text;
        EXPECT_LE(std::llabs(lines[i].y - centres[i]), 2) << lines[i].text;
    }
}

// Without input every answer keeps its default (128 256 1 0): the tracking results equal those
// of a run given exactly these answers, and the first block ends on the square.
TEST(BenchmarkProgramTest, NoInputRunsOnTheDefaults) {
    const ProgramRun silent = runProgram(nullptr, "--frames 300");
    ASSERT_EQ(silent.status, 0) << silent.errors;
    const std::vector<ReportLine> lines = reportLines(silent.output);
    ASSERT_EQ(lines.size(), 3u) << silent.output;
    const std::vector<int64_t> centres = blockEndCentres(128, 256, 1);
    EXPECT_EQ(lines[0].mode, 1u) << lines[0].text;
    EXPECT_LE(std::llabs(lines[0].x - centres[0]), 2) << lines[0].text;
    EXPECT_LE(std::llabs(lines[0].y - centres[0]), 2) << lines[0].text;

    const ProgramRun answered = runProgram("128 256 1 0\n", "--frames 300");
    ASSERT_EQ(answered.status, 0) << answered.errors;
    const std::vector<ReportLine> answeredLines = reportLines(answered.output);
    ASSERT_EQ(answeredLines.size(), 3u) << answered.output;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        expectSameTracking(lines[i], answeredLines[i]);
    }
}

// Input that ends early leaves the later answers at their defaults: "64" alone is 64 256 1 0.
TEST(BenchmarkProgramTest, ShortInputKeepsTheRemainingDefaults) {
    const ProgramRun partial = runProgram("64\n", "--frames 100");
    const ProgramRun full = runProgram("64 256 1 0\n", "--frames 100");
    ASSERT_EQ(partial.status, 0) << partial.errors;
    ASSERT_EQ(full.status, 0) << full.errors;
    const std::vector<ReportLine> partialLines = reportLines(partial.output);
    const std::vector<ReportLine> fullLines = reportLines(full.output);
    ASSERT_EQ(partialLines.size(), 1u) << partial.output;
    ASSERT_EQ(fullLines.size(), 1u) << full.output;
    expectSameTracking(partialLines[0], fullLines[0]);
}

// A frame count that is not a whole number stops the program before its dialogue, with a
// message that says what was wrong.
TEST(BenchmarkProgramTest, MalformedFrameCountIsRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"--frames", "--frames needs a value"},
        {"--frames abc", "--frames: 'abc' is not a whole number of frames from 0 to"},
        {"--frames -5", "--frames: '-5' is not a whole number"},
        {"--frames 10 20", "unexpected argument '20'"},
        {"--frame 10", "unknown argument '--frame': the options are --frames N, --guard and --help"}};
    for (const auto& [arguments, message] : cases) {
        const ProgramRun run = runProgram(nullptr, arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_EQ(run.output, "") << arguments;
        EXPECT_NE(run.errors.find(std::string("orvalis_benchmark: ") + message), std::string::npos)
            << arguments << ": " << run.errors;
        EXPECT_NE(run.errors.find("usage: "), std::string::npos) << arguments;
    }
}

// --help answers on standard output and runs nothing, wherever it stands.
TEST(BenchmarkProgramTest, HelpDescribesTheProgramAndItsOptions) {
    for (const char* arguments : {"--help", "-h", "--frames 10 --help"}) {
        const ProgramRun run = runProgram(nullptr, arguments);
        EXPECT_EQ(run.status, 0) << arguments;
        EXPECT_EQ(run.errors, "") << arguments;
        EXPECT_EQ(run.output.rfind("usage: ", 0), 0u) << arguments << ": " << run.output;
        for (const char* option : {"--frames N", "--guard", "--help", "block of 100"})
            EXPECT_NE(run.output.find(option), std::string::npos) << arguments << ": " << option;
        EXPECT_EQ(run.output.find("benchmark\n\nThis application"), std::string::npos) << "it ran: " << run.output;
    }
}

// Through the drift guard every block ends on the square, as the engine alone does apart from
// its second block (where it ends beside it); the option may come first or last, only once.
TEST(BenchmarkProgramTest, GuardOptionTracksTheSquare) {
    const std::vector<int64_t> centres = blockEndCentres(128, 256, 3);
    for (const char* arguments : {"--guard --frames 300", "--frames 300 --guard"}) {
        const ProgramRun guarded = runProgram("128 256 1 0\n", arguments);
        ASSERT_EQ(guarded.status, 0) << guarded.errors;
        // The run ends with the guard's cost beside an engine alone on the same frames.
        const std::size_t last = guarded.output.rfind("Guard: ");
        ASSERT_NE(last, std::string::npos) << guarded.output;
        const std::string cost = guarded.output.substr(last);
        float milliseconds = -1.0f;
        float percent = -1.0f;
        ASSERT_EQ(std::sscanf(cost.c_str(), "Guard: %f msec per frame = %f %% of the engine's frame", &milliseconds,
                              &percent),
                  2)
            << cost;
        EXPECT_EQ(cost.back(), '\n');
        const std::vector<ReportLine> lines = reportLines(guarded.output.substr(0, last));
        ASSERT_EQ(lines.size(), 3u) << guarded.output;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].mode, 1u) << lines[i].text;
            EXPECT_LE(std::llabs(lines[i].x - centres[i]), 2) << lines[i].text;
            EXPECT_LE(std::llabs(lines[i].y - centres[i]), 2) << lines[i].text;
        }
    }
    const ProgramRun twice = runProgram(nullptr, "--guard --guard --frames 10");
    EXPECT_NE(twice.status, 0);
    EXPECT_EQ(twice.output, "");
}

// Fewer frames than a block: the dialogue and no report line.
TEST(BenchmarkProgramTest, FrameCountBelowABlockPrintsOnlyTheDialogue) {
    const ProgramRun run = runProgram("128 256 1 0", "--frames 99");
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, std::string(kBanner) + kPrompts);
}

// orvalis_streams: the rows of its table, by the first field ("1", "2", ... for a round, "med"
// for the medians), each with its fifteen numbers.
struct StreamsRow {
    std::string label;
    std::vector<double> values;  ///< streams, total fps, per tracker, p50, p99, p99/p50, scaling, ...
};

std::vector<StreamsRow> streamsRows(const std::string& output) {
    std::vector<StreamsRow> rows;
    std::istringstream lines(output);
    std::string text;
    while (std::getline(lines, text)) {
        std::istringstream fields(text);
        StreamsRow row;
        fields >> row.label;
        if (row.label != "med" && !isInteger(row.label, false)) continue;
        std::string field;
        while (fields >> field) {
            EXPECT_TRUE(isFloat(field)) << text;
            if (isFloat(field)) row.values.push_back(std::stod(field));
        }
        EXPECT_EQ(row.values.size(), 15u) << text;
        rows.push_back(row);
    }
    return rows;
}

// Every round measures every count in order, and the medians close the table; within a round
// the first row is the measure of the others (scaling and processor-time ratio 1).
TEST(StreamsProgramTest, EveryRoundMeasuresEveryCountAndTheMediansFollow) {
    const ProgramRun run = runProgram(nullptr, "--frames 4 --streams 1,2 --rounds 2 --pin 1", ORVALIS_STREAMS_PATH);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("trackers pinned"), std::string::npos) << run.output;
    const std::vector<StreamsRow> rows = streamsRows(run.output);
    const char* const labels[] = {"1", "1", "2", "2", "med", "med"};
    ASSERT_EQ(rows.size(), 6u) << run.output;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const StreamsRow& row = rows[i];
        ASSERT_EQ(row.values.size(), 15u);
        EXPECT_EQ(row.label, labels[i]) << run.output;
        EXPECT_EQ(row.values[0], i % 2 == 0 ? 1.0 : 2.0) << run.output;
        EXPECT_GT(row.values[1], 0.0) << "total fps: " << run.output;
        EXPECT_LE(row.values[3], row.values[4]) << "p50 above p99: " << run.output;
        EXPECT_GE(row.values[13], 0.0) << "slow %: " << run.output;
        EXPECT_LE(row.values[13], 50.0) << "slow % above half the frames: " << run.output;
        EXPECT_GE(row.values[14], 0.0) << "slow ms: " << run.output;
        if (i % 2 == 0) {
            EXPECT_EQ(row.values[6], 1.0) << "scaling of the first row: " << run.output;
            EXPECT_EQ(row.values[10], 1.0) << "cpu x of the first row: " << run.output;
        }
    }
}

TEST(StreamsProgramTest, ValuesOutsideTheirRangesAreRefused) {
    for (const char* arguments : {"--streams 0", "--streams 1,,2", "--streams 2,", "--pin 2", "--rounds 0",
                                  "--frames 0", "--threads 2", "--window 192", "--channels", "--speed 1"}) {
        const ProgramRun run = runProgram(nullptr, arguments, ORVALIS_STREAMS_PATH);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_EQ(run.output, "") << arguments;
        EXPECT_NE(run.errors.find("usage: orvalis_streams"), std::string::npos) << arguments << ": " << run.errors;
    }
}

// The pause probe reports one row per thread and, for each window length, a share of windows;
// the shares grow with the window, since a gap that hits a short window hits the long one
// around it.
// One row per object count and thread setting, with every object tracked; the memory section
// compares sets with one tracker.
TEST(ObjectsProgramTest, EveryCountAndThreadSettingTracksItsObjects) {
    const ProgramRun run = runProgram(nullptr, "--frames 3 --objects 0,1,2 --threads 0,1 --memory 0 --window 128 --rect 64",
                                      ORVALIS_OBJECTS_PATH);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output.find("memory"), std::string::npos) << run.output;
    for (const char* block : {"threads off", "threads on"}) {
        const std::size_t at = run.output.find(block);
        ASSERT_NE(at, std::string::npos) << run.output;
        std::istringstream rows(run.output.substr(at));
        std::string line;
        std::getline(rows, line);  // the block's title
        std::getline(rows, line);  // the column names
        for (int count = 0; count <= 2; ++count) {
            ASSERT_TRUE(std::getline(rows, line)) << run.output;
            std::istringstream row(line);
            int objects = -1;
            double fps = 0.0;
            row >> objects >> fps;
            EXPECT_EQ(objects, count) << line;
            EXPECT_GT(fps, 0.0) << line;
            const std::string tracked = std::to_string(count) + "/" + std::to_string(count);
            EXPECT_NE(line.find(" " + tracked), std::string::npos) << "every object tracking: " << line;
        }
    }
}

TEST(ObjectsProgramTest, ValuesOutsideTheirRangesAreRefused) {
    for (const char* arguments : {"--objects 65", "--objects 1,,2", "--threads 2", "--rect 200", "--window 192",
                                  "--memory 2", "--hidden 2", "--team 0", "--frames", "--speed 1"}) {
        const ProgramRun run = runProgram(nullptr, arguments, ORVALIS_OBJECTS_PATH);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_EQ(run.output, "") << arguments;
        EXPECT_NE(run.errors.find("usage: orvalis_objects"), std::string::npos) << arguments << ": " << run.errors;
    }
}

TEST(PausesProgramTest, ReportsEveryThreadAndSharesThatGrowWithTheWindow) {
    const ProgramRun run = runProgram(nullptr, "--threads 3 --seconds 1 --above 20", ORVALIS_PAUSES_PATH);
    ASSERT_EQ(run.status, 0) << run.errors;
    std::istringstream lines(run.output);
    std::string line;
    int threadRows = 0;
    int allGaps = 0;
    int stalls = -1;
    int inEveryThread = -1;
    std::vector<double> shares;
    while (std::getline(lines, line)) {
        int thread = -1;
        int gaps = -1;
        double mean = -1.0;
        double longest = -1.0;
        if (std::sscanf(line.c_str(), "%d %d %lf %lf", &thread, &gaps, &mean, &longest) == 4) {
            EXPECT_EQ(thread, threadRows) << run.output;
            EXPECT_LE(mean, longest) << run.output;
            EXPECT_TRUE(gaps > 0 ? mean > 20.0 : mean == 0.0) << run.output;
            allGaps += gaps;
            ++threadRows;
        }
        std::sscanf(line.c_str(), "stalls (gaps of all threads, overlapping ones merged): %d, %d of them", &stalls,
                    &inEveryThread);
        double share = -1.0;
        if (std::sscanf(line.c_str(), "windows of %*f ms with a gap in any thread: %lf %%", &share) == 1) {
            shares.push_back(share);
        }
    }
    EXPECT_EQ(threadRows, 3) << run.output;
    ASSERT_EQ(shares.size(), 3u) << run.output;
    EXPECT_GE(shares[0], 0.0);
    EXPECT_LE(shares[0], shares[1]);
    EXPECT_LE(shares[1], shares[2]);
    EXPECT_LE(shares[2], 100.0);
    // Merging overlapping gaps never makes more stalls than gaps, nor one with no gap.
    ASSERT_GE(stalls, 0) << run.output;
    EXPECT_LE(stalls, allGaps) << run.output;
    EXPECT_EQ(stalls == 0, allGaps == 0) << run.output;
    EXPECT_LE(inEveryThread, stalls) << run.output;
    EXPECT_GE(inEveryThread, 0) << run.output;
}

TEST(PausesProgramTest, BadCommandLinesSayWhatWasWrong) {
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {{"--threads 0", "--threads must be a whole number from 1 to 64, not '0'"},
                 {"--seconds 61", "--seconds must be a whole number from 1 to 60, not '61'"},
                 {"--above x", "--above must be a whole number from 5 to 10000, not 'x'"},
                 {"--seconds", "--seconds needs a value"},
                 {"--speed 1", "unknown option '--speed'"}};
    for (const auto& c : cases) {
        const ProgramRun run = runProgram(nullptr, c.arguments, ORVALIS_PAUSES_PATH);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_EQ(run.output, "") << c.arguments;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.arguments << ": " << run.errors;
        EXPECT_NE(run.errors.find("usage: orvalis_pauses"), std::string::npos) << c.arguments;
    }
}

}  // namespace
