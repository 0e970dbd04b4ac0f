// The visualizer: the shape it reads from streams of known form, the faults it names, and what
// its picture must show, read back from the SVG rather than compared with a stored copy.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/runProgram.h"
#include "visualizer/drawing.h"
#include "visualizer/shape.h"

namespace {

using namespace visualizer;

struct ReadText {
    Read verdict;
    Shape shape;
    std::string fault;
};

ReadText readText(const std::string& stream) {
    std::stringbuf in(stream);
    ReadText read;
    ReadResult result = readShape(in, read.shape);
    read.verdict = result.outcome;
    read.fault = result.fault;
    return read;
}

// A stream of `commands` commands, the first `growing` of them "in 1" with fresh values, the
// rest "out 1" of the newest value, and the closing "report 0".
std::string rampStream(int growing, int shrinking) {
    std::string stream = std::to_string(growing + shrinking + 1) + "\n";
    for (int i = 1; i <= growing; i++) stream += "in 1\n" + std::to_string(i) + "\n";
    for (int i = growing; i > growing - shrinking; i--) stream += "out 1\n" + std::to_string(i) + "\n";
    return stream + "report 0\n";
}

// The "x,y" pairs of the points attribute of the element with the given id.
std::vector<std::pair<double, double>> pointsOf(const std::string& svg, const std::string& id) {
    std::size_t element = svg.find("id=\"" + id + "\"");
    if (element == std::string::npos) return {};
    std::size_t start = svg.find("points=\"", element) + 8, end = svg.find('"', start);
    std::istringstream points(svg.substr(start, end - start));
    std::vector<std::pair<double, double>> parsed;
    double x, y;
    char comma;
    while (points >> x >> comma >> y) parsed.push_back({x, y});
    return parsed;
}

// Coordinates are written with one decimal place.
constexpr double rounded = 0.051;

double attribute(const std::string& svg, const std::string& id, const std::string& name) {
    std::size_t element = svg.rfind('<', svg.find("id=\"" + id + "\""));
    std::size_t start = svg.find(" " + name + "=\"", element) + name.size() + 3;
    return std::stod(svg.substr(start, svg.find('"', start) - start));
}

// The y of a set size on a scale whose top is `top`: the set-size panel spans y 262 up to 60.
double yOfSize(long long size, long long top) {
    constexpr double sizeTop = 60, sizeBottom = 262;
    return sizeBottom - (sizeBottom - sizeTop) * static_cast<double>(size) / static_cast<double>(top);
}

std::string textOf(const std::string& svg, const std::string& id) {
    std::size_t element = svg.find("id=\"" + id + "\"");
    std::size_t start = svg.find('>', element) + 1;
    return svg.substr(start, svg.find("</text>", start) - start);
}

struct ShapeCase {
    const char* name;
    std::string stream;
    long long commands, columns, largestSize, largestAt, finalSize, lowest, highest;
};

const std::vector<ShapeCase> shapeCases = {
    {"one command", "1\nreport 0\n", 1, 1, 0, 0, 0, 0, 0},
    {"the example", "3\nin 2\n284243954 666389831\nout 1\n666389831\nreport 1\n284243954\n", 3, 3, 2, 1, 0, 284243954,
     666389831},
    {"only grows", rampStream(50, 0), 51, 51, 50, 50, 50, 1, 50},
    {"grows then empties", rampStream(30, 30), 61, 61, 30, 30, 0, 1, 30},
    {"long enough to merge columns", rampStream(1500, 700), 2201, 1000, 1500, 1500, 800, 1, 1500},
    {"any white space", "2\r\n\tin\v2  7\f9\nreport 0", 2, 2, 2, 1, 2, 7, 9},
    {"count 0", "0\n", 0, 0, 0, 0, 0, 0, 0},
};

TEST(VisualizerShape, Table) {
    for (const ShapeCase& c : shapeCases) {
        ReadText read = readText(c.stream);
        ASSERT_EQ(read.verdict, Read::done) << c.name << ": " << read.fault;
        const Shape& shape = read.shape;
        EXPECT_EQ(shape.commands, c.commands) << c.name;
        EXPECT_EQ(static_cast<long long>(shape.columns.size()), c.columns) << c.name;
        EXPECT_EQ(shape.largestSize, c.largestSize) << c.name;
        EXPECT_EQ(shape.largestAt, c.largestAt) << c.name;
        EXPECT_EQ(shape.finalSize, c.finalSize) << c.name;
        if (c.highest > 0) {
            EXPECT_EQ(shape.lowestValue, c.lowest) << c.name;
            EXPECT_EQ(shape.highestValue, c.highest) << c.name;
        }
        // The columns cover every command once, in order, widths differing by one at most.
        long long next = 1, narrowest = -1, widest = 0, valuesIn = 0, valuesOut = 0;
        for (const Column& column : shape.columns) {
            EXPECT_EQ(column.firstCommand, next) << c.name;
            long long width = column.lastCommand - column.firstCommand + 1;
            narrowest = narrowest < 0 || width < narrowest ? width : narrowest;
            widest = width > widest ? width : widest;
            EXPECT_LE(column.smallestSize, column.lastSize) << c.name;
            EXPECT_GE(column.largestSize, column.lastSize) << c.name;
            valuesIn += column.valuesIn, valuesOut += column.valuesOut;
            next = column.lastCommand + 1;
        }
        EXPECT_EQ(next, c.commands + 1) << c.name;
        if (!shape.columns.empty()) {
            EXPECT_LE(widest - narrowest, 1) << c.name;
            EXPECT_EQ(shape.columns.back().lastSize, shape.finalSize) << c.name;
        }
        EXPECT_EQ(valuesIn, shape.valuesIn) << c.name;
        EXPECT_EQ(valuesOut, shape.valuesOut) << c.name;
    }
}

struct FaultCase {
    const char* name;
    std::string stream, fault;
};

const std::vector<FaultCase> faultCases = {
    {"empty", "", "expected the command count, found end of input"},
    {"signed count", "-1\n", "expected the command count, found \"-1\""},
    {"ends early", "2\nin 1\n5\n", "command 2: expected in, out or report, found end of input"},
    {"unknown word", "1\nIN 1\n5\n", "command 1: expected in, out or report, found \"IN\""},
    {"value missing", "1\nin 2\n5\n", "command 1: expected a value, found end of input"},
    {"value past the int range", "1\nin 1\n2147483648\n", "command 1: expected a value, found \"2147483648\""},
    {"value glued to a word", "2\nin 1\n5out 1\n5\n", "command 1: expected a value, found \"5out\""},
    {"letters in a count", "1\nin x\n", "command 1: expected the value count, found \"x\""},
    {"more out than present", "2\nin 1\n5\nout 2\n5 6\n", "command 2: takes 2 values from a set of 1"},
    {"a long token is cut", "1\nin 1\n" + std::string(100, '9') + "\n",
     "command 1: expected a value, found \"" + std::string(40, '9') + "\"..."},
};

TEST(VisualizerShape, Faults) {
    for (const FaultCase& c : faultCases) {
        ReadText read = readText(c.stream);
        EXPECT_EQ(read.verdict, Read::malformed) << c.name;
        EXPECT_EQ(read.fault, c.fault) << c.name;
    }
}

// A value split by the reader's block boundary reads as one number.
TEST(VisualizerShape, NumbersAcrossBlocks) {
    std::string stream = "20000\n";
    for (int i = 1; i <= 20000; i++) stream += "in 1\n" + std::to_string(1000000 + i) + "\n";
    ReadText read = readText(stream);
    ASSERT_EQ(read.verdict, Read::done) << read.fault;
    EXPECT_EQ(read.shape.finalSize, 20000);
    EXPECT_EQ(read.shape.lowestValue, 1000001);
    EXPECT_EQ(read.shape.highestValue, 1020000);
}

std::string drawText(const std::string& stream, const PictureOptions& options) {
    ReadText read = readText(stream);
    EXPECT_EQ(read.verdict, Read::done) << read.fault;
    return drawShape(read.shape, options);
}

double lowestY(const std::vector<std::pair<double, double>>& points) {
    double lowest = 1e9;
    for (const auto& point : points) lowest = point.second < lowest ? point.second : lowest;
    return lowest;
}

TEST(VisualizerPicture, CurveWhereTheStreamSays) {
    PictureOptions options;
    options.poolBound = 60;  // the scale's top: 60 + 60 / 16 + 1 = 64, ticks of 20: 80
    std::string svg = drawText(rampStream(50, 20), options);
    auto curve = pointsOf(svg, "size");
    ASSERT_EQ(curve.size(), 72u);  // the start and one point a command
    EXPECT_NEAR(curve.front().second, yOfSize(0, 80), rounded);
    EXPECT_NEAR(lowestY(curve), yOfSize(50, 80), rounded);
    EXPECT_NEAR(curve.back().second, yOfSize(30, 80), rounded);
    EXPECT_NEAR(curve[50].second, yOfSize(50, 80), rounded);
    EXPECT_LT(curve.front().first, curve.back().first);
    EXPECT_NEAR(attribute(svg, "pool-bound", "y1"), yOfSize(60, 80), rounded);
    EXPECT_NE(svg.find(">pool bound 60<"), std::string::npos);
    EXPECT_EQ(svg.find("id=\"size-range\""), std::string::npos);  // one command a column: no band
}

TEST(VisualizerPicture, MergedColumnsKeepTheLargestSet) {
    PictureOptions options;
    std::string svg = drawText(rampStream(1500, 1400), options);  // bound unknown: the largest set drawn
    // 1500 + 93 + 1 = 1594, ticks of 500: 2000
    auto band = pointsOf(svg, "size-range"), curve = pointsOf(svg, "size");
    ASSERT_FALSE(band.empty());
    EXPECT_EQ(curve.size(), 1001u);
    EXPECT_NEAR(lowestY(band), yOfSize(1500, 2000), rounded);
    EXPECT_NEAR(curve.back().second, yOfSize(100, 2000), rounded);
    EXPECT_NEAR(attribute(svg, "pool-bound", "y1"), yOfSize(1500, 2000), rounded);
    EXPECT_NE(svg.find("largest set 1500 (pool bound not given)"), std::string::npos);
}

TEST(VisualizerPicture, BoundFarAboveTheSetIsOffTheScale) {
    PictureOptions options;
    options.poolBound = 1000000;
    std::string svg = drawText(rampStream(50, 0), options);
    EXPECT_NEAR(attribute(svg, "pool-bound", "y1"), 60, rounded);  // the panel's top edge
    EXPECT_NE(svg.find("pool bound 1000000, off the scale above"), std::string::npos);
    EXPECT_NEAR(lowestY(pointsOf(svg, "size")), yOfSize(50, 60), rounded);  // 50 + 3 + 1, ticks of 10
}

TEST(VisualizerPicture, TextsEscaped) {
    struct TitleCase {
        const char* name;
        std::string title, shown;
    };
    const std::vector<TitleCase> titles = {
        {"plain", "07: generator 6 2", "07: generator 6 2"},
        {"markup", "<script>alert('x')</script>&\"", "&lt;script&gt;alert(&apos;x&apos;)&lt;/script&gt;&amp;&quot;"},
        {"not UTF-8 and a control byte", std::string("a\xff\x01z", 4), "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
        {"UTF-8 kept", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"a surrogate is not UTF-8", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const TitleCase& c : titles) {
        PictureOptions options;
        options.title = c.title;
        std::string svg = drawText("1\nreport 0\n", options);
        EXPECT_EQ(textOf(svg, "title"), c.shown) << c.name;
        EXPECT_NE(svg.find("<title>" + c.shown + "</title>"), std::string::npos) << c.name;
        EXPECT_EQ(svg.find("<script"), std::string::npos) << c.name;
    }
}

TEST(VisualizerPicture, LongTitleCutWholeCharacters) {
    PictureOptions options;
    for (int i = 0; i < 100; i++) options.title += "\xC3\xA9";
    std::string shown = textOf(drawText("1\nreport 0\n", options), "title");
    std::string expected;
    for (int i = 0; i < 56; i++) expected += "\xC3\xA9";
    EXPECT_EQ(shown, expected + "\xE2\x80\xA6");
}

TEST(VisualizerPicture, Answer) {
    PictureOptions options;
    options.poolBound = 60;
    options.answerSize = 30;
    std::string svg = drawText(rampStream(50, 20), options);
    EXPECT_NEAR(attribute(svg, "answer", "cy"), yOfSize(30, 80), rounded);
    EXPECT_EQ(svg.find("is not the stream&apos;s final size"), std::string::npos);
    options.answerSize = 31;
    svg = drawText(rampStream(50, 20), options);
    EXPECT_NE(svg.find("the answer&apos;s size 31 is not the stream&apos;s final size 30"), std::string::npos);
}

TEST(VisualizerPicture, Totals) {
    PictureOptions options;
    std::string svg = drawText("3\nin 2\n284243954 666389831\nout 1\n666389831\nreport 1\n284243954\n", options);
    EXPECT_EQ(textOf(svg, "totals"), "3 commands, values 284243954..666389831, 2 in, 1 out, 1 reported");
    EXPECT_EQ(textOf(svg, "sizes"), "largest set 2 after command 1, final size 0");
}

// The program: a generated stream end to end, its statuses, and the same bytes on every run.
struct ProgramCase {
    const char* name;
    std::vector<std::string> generatorArgs;
    long long poolBound;
};

RunOptions withInput(const std::string& input) {
    RunOptions options;
    options.input = input;
    return options;
}

std::string svgFolder() {
    static TempFolder folder;  // removed when the suite's process exits
    return folder.path;
}

TEST(VisualizerProgram, GeneratedStreams) {
    const std::vector<ProgramCase> cases = {
        {"6 2", {"6", "2"}, 2},
        {"300 40 seed", {"300", "40", "seed"}, 40},
        {"20000 100000 y", {"20000", "100000", "y"}, 100000},
    };
    for (const ProgramCase& c : cases) {
        std::string stream = runProgram(GENERATOR_PATH, c.generatorArgs).out;
        std::string streamPath = svgFolder() + "/stream", answerPath = svgFolder() + "/answer";
        writeFile(streamPath, stream);
        writeFile(answerPath, runProgram(SOLVER_PATH, {}, withInput(stream)).out);
        std::vector<std::string> args = {"--title",      std::string("generator ") + c.name,
                                         "--pool-bound", std::to_string(c.poolBound),
                                         streamPath,     answerPath};
        ProgramRun first = runProgram(VISUALIZER_PATH, args), second = runProgram(VISUALIZER_PATH, args);
        ASSERT_EQ(first.status, 0) << c.name << ": " << first.err;
        EXPECT_EQ(first.err, "") << c.name;
        EXPECT_EQ(first.out, second.out) << c.name;
        EXPECT_EQ(textOf(first.out, "title"), std::string("generator ") + c.name) << c.name;
        EXPECT_NE(first.out.find("id=\"answer\""), std::string::npos) << c.name;
        EXPECT_EQ(first.out.find("is not the stream&apos;s final size"), std::string::npos) << c.name;
        EXPECT_EQ(first.out.find("href"), std::string::npos) << c.name;
        EXPECT_EQ(first.out.find("<script"), std::string::npos) << c.name;
        EXPECT_EQ(first.out.find("url("), std::string::npos) << c.name;
        // Standard input gives the same picture as the file.
        ProgramRun piped = runProgram(VISUALIZER_PATH,
                                      {"--title", std::string("generator ") + c.name, "--pool-bound",
                                       std::to_string(c.poolBound), "-", answerPath},
                                      withInput(stream));
        EXPECT_EQ(piped.out, first.out) << c.name;
    }
}

TEST(VisualizerProgram, Statuses) {
    std::string folder = svgFolder();
    writeFile(folder + "/good", "1\nreport 0\n");
    writeFile(folder + "/bad", "2\nin 1\n");
    writeFile(folder + "/word", "x\n");
    struct StatusCase {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string err;
    };
    const std::vector<StatusCase> cases = {
        {"stream on standard input", {}, "1\nreport 0\n", 0, ""},
        {"malformed",
         {folder + "/bad"},
         "",
         1,
         "visualizer: " + folder + "/bad: command 1: expected a value, found end of input\n"},
        {"malformed on standard input",
         {},
         "x",
         1,
         "visualizer: standard input: expected the command count, found \"x\"\n"},
        {"malformed answer",
         {folder + "/good", folder + "/word"},
         "",
         1,
         "visualizer: " + folder + "/word: expected the answer's size, found \"x\"\n"},
        {"missing answer", {folder + "/good", folder + "/none"}, "", 4, ""},
        {"unknown option", {"--colour"}, "", 2, ""},
        {"bound not a number", {"--pool-bound", "ten"}, "", 2, ""},
        {"bound past the int range", {"--pool-bound", "2147483648"}, "", 2, ""},
        {"bound with leading zeros, as the validator takes it",
         {folder + "/good", "--pool-bound", "000000000007"},
         "",
         0,
         ""},
        {"three files", {folder + "/good", folder + "/good", folder + "/good"}, "", 2, ""},
        {"a folder", {folder}, "", 4, ""},
        {"missing",
         {folder + "/none"},
         "",
         4,
         "visualizer: cannot read " + folder + "/none: No such file or directory\n"},
    };
    for (const StatusCase& c : cases) {
        ProgramRun run = runProgram(VISUALIZER_PATH, c.args, withInput(c.input));
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        if (!c.err.empty()) {
            EXPECT_EQ(run.err, c.err) << c.name;
        }
        if (c.status != 0) {
            EXPECT_EQ(run.out, "") << c.name;
            EXPECT_EQ(run.err.rfind("visualizer: ", 0), 0u) << c.name;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.name;
        }
    }
}

TEST(VisualizerProgram, OutFileWholeOrNothing) {
    std::string folder = svgFolder();
    writeFile(folder + "/good", "2\nin 1\n5\nreport 0\n");
    writeFile(folder + "/bad", "2\nin 1\n");
    std::string picture = folder + "/picture.svg";
    ProgramRun run = runProgram(VISUALIZER_PATH, {folder + "/good", "--out", picture});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(picture), runProgram(VISUALIZER_PATH, {folder + "/good"}).out);
    EXPECT_EQ(readFile(picture + ".part"), "");

    std::string untouched = folder + "/untouched.svg";
    run = runProgram(VISUALIZER_PATH, {folder + "/bad", "--out", untouched});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::fopen(untouched.c_str(), "rb"), nullptr);
    EXPECT_EQ(std::fopen((untouched + ".part").c_str(), "rb"), nullptr);

    run = runProgram(VISUALIZER_PATH, {folder + "/good", "--out", folder + "/no-such-folder/picture.svg"});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err.rfind("visualizer: cannot write ", 0), 0u) << run.err;
}

}  // namespace
