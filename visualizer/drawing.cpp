#include "visualizer/drawing.h"

#include <cmath>

namespace visualizer {

namespace {

// The picture's own units (the viewBox); it scales to any width. Text sizes are chosen to stay
// legible at 320 pixels wide, half of this.
constexpr double pictureWidth = 640, pictureHeight = 400;
constexpr double plotLeft = 64, plotRight = 620;
constexpr double sizeTop = 60, sizeBottom = 262;       // the set-size panel
constexpr double changeTop = 276, changeBottom = 340;  // the "in" and "out" panel
constexpr double changeMiddle = (changeTop + changeBottom) / 2;

const char curveColour[] = "#1f5fbf";
const char bandColour[] = "#a8c8f0";
const char boundColour[] = "#d2461e";
const char inColour[] = "#2e8b57";
const char outColour[] = "#c0392b";
const char replacement[] = "\xEF\xBF\xBD";  // U+FFFD

// One decimal place from integer arithmetic: the same bytes under every locale and compiler.
std::string number(double value) {
    long long tenths = std::llround(value * 10);
    std::string text = tenths < 0 ? "-" : "";
    long long magnitude = tenths < 0 ? -tenths : tenths;
    text += std::to_string(magnitude / 10);
    if (magnitude % 10 != 0) text += "." + std::to_string(magnitude % 10);
    return text;
}

// A tick's label: 20000 as "20k", 1200000 as "1.2M".
std::string tickLabel(long long value) {
    if (value >= 1000000 && value % 100000 == 0) {
        std::string text = std::to_string(value / 1000000);
        if (value % 1000000 != 0) text += "." + std::to_string(value / 100000 % 10);
        return text + "M";
    }
    if (value >= 1000 && value % 100 == 0) {
        std::string text = std::to_string(value / 1000);
        if (value % 1000 != 0) text += "." + std::to_string(value / 100 % 10);
        return text + "k";
    }
    return std::to_string(value);
}

// The smallest step of 1, 2 or 5 times a power of ten that cuts `range` into at most six.
long long tickStep(long long range) {
    for (long long power = 1;; power *= 10)
        for (long long factor : {1, 2, 5})
            if (range <= 6 * factor * power) return factor * power;
}

// The length of the UTF-8 sequence that starts `text` at `i`, 0 when it is not a valid one.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80                 ? 1
                         : c >= 0xC2 && c <= 0xDF ? 2
                         : c >= 0xE0 && c <= 0xEF ? 3
                         : c >= 0xF0 && c <= 0xF4 ? 4
                                                  : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; k++)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    unsigned char second = static_cast<unsigned char>(text[i + 1 < text.size() ? i + 1 : i]);
    if (c == 0xE0 && second < 0xA0) return 0;   // overlong
    if (c == 0xED && second >= 0xA0) return 0;  // a surrogate
    if (c == 0xF0 && second < 0x90) return 0;   // overlong
    if (c == 0xF4 && second >= 0x90) return 0;  // past U+10FFFF
    return length;
}

// At most `most` characters of `text`, with an ellipsis when cut; never inside a character.
std::string cutText(const std::string& text, std::size_t most) {
    std::size_t i = 0, characters = 0;
    while (i < text.size() && characters < most) {
        std::size_t length = utf8Length(text, i);
        i += length == 0 ? 1 : length;
        characters++;
    }
    return i < text.size() ? text.substr(0, i) + "\xE2\x80\xA6" : text;
}

struct Scale {
    long long commands, top;
    double x(long long command) const {
        return plotLeft + (plotRight - plotLeft) * static_cast<double>(command) / static_cast<double>(commands);
    }
    double y(long long size) const {
        return sizeBottom - (sizeBottom - sizeTop) * static_cast<double>(size) / static_cast<double>(top);
    }
};

std::string point(double x, double y) { return number(x) + "," + number(y) + " "; }

std::string text(double x, double y, const std::string& attributes, const std::string& content) {
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" " + attributes + ">" + xmlText(content) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& attributes) {
    return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" + number(y2) +
           "\" " + attributes + "/>\n";
}

std::string sizeAxes(const Scale& scale) {
    std::string svg;
    long long step = tickStep(scale.top);
    for (long long tick = 0; tick <= scale.top; tick += step) {
        svg += line(plotLeft, scale.y(tick), plotRight, scale.y(tick), "stroke=\"#e2e2e2\" stroke-width=\"1\"");
        svg += text(plotLeft - 5, scale.y(tick) + 4, "text-anchor=\"end\"", tickLabel(tick));
    }
    svg += text(16, (sizeTop + sizeBottom) / 2,
                "text-anchor=\"middle\" transform=\"rotate(-90 16 " + number((sizeTop + sizeBottom) / 2) + ")\"",
                "set size");
    step = tickStep(scale.commands);
    for (long long tick = 0; tick <= scale.commands; tick += step) {
        svg += line(scale.x(tick), changeBottom, scale.x(tick), changeBottom + 4, "stroke=\"#555555\"");
        svg += text(scale.x(tick), changeBottom + 16, "text-anchor=\"middle\"", tickLabel(tick));
    }
    svg += text(plotLeft - 9, changeBottom + 16, "text-anchor=\"end\" font-style=\"italic\"", "command");
    svg += line(plotLeft, sizeBottom, plotRight, sizeBottom, "stroke=\"#555555\"");
    svg += line(plotLeft, sizeTop, plotLeft, sizeBottom, "stroke=\"#555555\"");
    return svg;
}

// The size after the last command of each column; a band from each column's smallest to its
// largest size where columns hold more than one command.
std::string sizeCurve(const Shape& shape, const Scale& scale) {
    std::string svg;
    bool merged = shape.commands > static_cast<long long>(shape.columns.size());
    if (merged) {
        std::string band = point(scale.x(0), scale.y(0));
        for (const Column& column : shape.columns)
            band += point(scale.x(column.firstCommand), scale.y(column.largestSize)) +
                    point(scale.x(column.lastCommand), scale.y(column.largestSize));
        for (auto column = shape.columns.rbegin(); column != shape.columns.rend(); ++column)
            band += point(scale.x(column->lastCommand), scale.y(column->smallestSize)) +
                    point(scale.x(column->firstCommand), scale.y(column->smallestSize));
        band.pop_back();
        svg += "<polygon id=\"size-range\" fill=\"" + std::string(bandColour) + "\" stroke=\"" + bandColour +
               "\" stroke-width=\"0.6\" points=\"" + band + "\"/>\n";
    }
    std::string curve = point(scale.x(0), scale.y(0));
    for (const Column& column : shape.columns) curve += point(scale.x(column.lastCommand), scale.y(column.lastSize));
    curve.pop_back();
    svg += "<polyline id=\"size\" fill=\"none\" stroke=\"" + std::string(curveColour) +
           "\" stroke-width=\"1.6\" stroke-linejoin=\"round\" points=\"" + curve + "\"/>\n";
    return svg;
}

// A bound this many times the largest set would flatten the curve to the axis: the scale then
// follows the set, and the bound's line is drawn at the top edge, said to be off the scale.
constexpr long long offScaleRatio = 4;

bool boundOffScale(const Shape& shape, const PictureOptions& options) {
    return options.poolBound > offScaleRatio * shape.largestSize && shape.largestSize > 0;
}

// The dashed line of the pool bound, or of the largest set when the bound is not known.
std::string boundLine(const Shape& shape, const PictureOptions& options, const Scale& scale) {
    bool known = options.poolBound >= 0, offScale = boundOffScale(shape, options);
    long long bound = known ? options.poolBound : shape.largestSize;
    std::string label = !known     ? "largest set " + std::to_string(bound) + " (pool bound not given)"
                        : offScale ? "pool bound " + std::to_string(bound) + ", off the scale above"
                                   : "pool bound " + std::to_string(bound);
    double y = offScale ? sizeTop : scale.y(bound);
    return line(plotLeft, y, plotRight, y,
                "id=\"pool-bound\" stroke=\"" + std::string(boundColour) + "\" stroke-width=\"1.4\" " +
                    "stroke-dasharray=\"7 4\"") +
           text(plotRight - 4, offScale ? y + 14 : y - 5,
                "text-anchor=\"end\" fill=\"" + std::string(boundColour) + "\"", label);
}

std::string answerMark(const Shape& shape, const PictureOptions& options, const Scale& scale) {
    if (options.answerSize < 0) return "";
    bool agrees = options.answerSize == shape.finalSize;
    double x = scale.x(shape.commands), y = scale.y(options.answerSize);
    std::string svg = "<circle id=\"answer\" cx=\"" + number(x) + "\" cy=\"" + number(y) +
                      "\" r=\"4\" fill=\"none\" stroke=\"" + (agrees ? "#000000" : outColour) +
                      "\" stroke-width=\"1.6\"/>\n";
    if (agrees) return svg + text(x - 7, y - 6, "text-anchor=\"end\"", "answer " + std::to_string(options.answerSize));
    return svg + text(plotRight - 4, sizeTop + 14,
                      "text-anchor=\"end\" fill=\"" + std::string(outColour) + "\" font-weight=\"bold\"",
                      "the answer's size " + std::to_string(options.answerSize) + " is not the stream's final size " +
                          std::to_string(shape.finalSize));
}

// Per column, the values an "in" and an "out" command carry on average, "in" above the middle
// line and "out" below it, as steps. The closing "report" is left out: it would dwarf the rest.
std::string changePanel(const Shape& shape, const Scale& scale) {
    double peak = 1;
    for (const Column& column : shape.columns) {
        double width = static_cast<double>(column.lastCommand - column.firstCommand + 1);
        if (column.valuesIn / width > peak) peak = column.valuesIn / width;
        if (column.valuesOut / width > peak) peak = column.valuesOut / width;
    }
    double half = (changeBottom - changeTop) / 2;
    std::string in, out;
    for (const Column& column : shape.columns) {
        double width = static_cast<double>(column.lastCommand - column.firstCommand + 1);
        double left = scale.x(column.firstCommand - 1), right = scale.x(column.lastCommand);
        double up = changeMiddle - half * (column.valuesIn / width) / peak;
        double down = changeMiddle + half * (column.valuesOut / width) / peak;
        in += point(left, up) + point(right, up);
        out += point(left, down) + point(right, down);
    }
    std::string svg = line(plotLeft, changeMiddle, plotRight, changeMiddle, "stroke=\"#999999\"");
    if (!shape.columns.empty()) {
        std::string start = point(plotLeft, changeMiddle),
                    end = point(scale.x(shape.columns.back().lastCommand), changeMiddle);
        end.pop_back();
        svg += "<polygon id=\"in\" fill=\"" + std::string(inColour) + "\" points=\"" + start + in + end + "\"/>\n";
        svg += "<polygon id=\"out\" fill=\"" + std::string(outColour) + "\" points=\"" + start + out + end + "\"/>\n";
    }
    svg += text(plotLeft - 5, changeTop + 10, "text-anchor=\"end\" fill=\"" + std::string(inColour) + "\"", "in");
    svg += text(plotLeft - 5, changeBottom - 2, "text-anchor=\"end\" fill=\"" + std::string(outColour) + "\"", "out");
    std::string per = shape.commands > static_cast<long long>(shape.columns.size()) ? " (mean of a column)" : "";
    svg += text(plotLeft, changeTop - 3, "font-size=\"10\" fill=\"#555555\"",
                "values per command" + per + ", peak " + number(peak));
    return svg;
}

std::string legend(const Shape& shape) {
    long long columns = static_cast<long long>(shape.columns.size());
    if (shape.commands <= columns) return "line: the set's size after each command";
    long long width = shape.commands / columns;
    std::string widths =
        shape.commands % columns == 0 ? std::to_string(width) : std::to_string(width) + "-" + std::to_string(width + 1);
    return "line: size after each column of " + widths + " commands; band: smallest to largest within it";
}

std::string totals(const Shape& shape) {
    std::string values = shape.anyValue
                             ? "values " + std::to_string(shape.lowestValue) + ".." + std::to_string(shape.highestValue)
                             : "no values";
    return std::to_string(shape.commands) + " commands, " + values + ", " + std::to_string(shape.valuesIn) + " in, " +
           std::to_string(shape.valuesOut) + " out, " + std::to_string(shape.valuesReported) + " reported";
}

std::string sizes(const Shape& shape) {
    return "largest set " + std::to_string(shape.largestSize) + " after command " + std::to_string(shape.largestAt) +
           ", final size " + std::to_string(shape.finalSize);
}

}  // namespace

std::string xmlText(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        std::size_t length = utf8Length(text, i);
        if (length == 0 || (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
            escaped += replacement;
            i++;
            continue;
        }
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default: escaped.append(text, i, length);
        }
        i += length;
    }
    return escaped;
}

std::string drawShape(const Shape& shape, const PictureOptions& options) {
    long long highest = shape.largestSize;
    if (options.poolBound > highest && !boundOffScale(shape, options)) highest = options.poolBound;
    if (options.answerSize > highest) highest = options.answerSize;
    long long needed = highest + highest / 16 + 1;  // room above the highest line for its label
    long long step = tickStep(needed);
    Scale scale{shape.commands > 0 ? shape.commands : 1, (needed + step - 1) / step * step};

    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
        number(pictureWidth) + "\" height=\"" + number(pictureHeight) + "\" viewBox=\"0 0 " + number(pictureWidth) +
        " " + number(pictureHeight) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<title>" + xmlText(options.title) + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += text(plotLeft, 26, "id=\"title\" font-size=\"19\" font-weight=\"bold\"", cutText(options.title, 56));
    svg += text(plotLeft, 46, "fill=\"#444444\"", legend(shape));
    svg += sizeAxes(scale);
    svg += sizeCurve(shape, scale);
    svg += boundLine(shape, options, scale);
    svg += answerMark(shape, options, scale);
    svg += changePanel(shape, scale);
    svg += text(plotLeft, 376, "id=\"totals\"", totals(shape));
    svg += text(plotLeft, 392, "id=\"sizes\"", sizes(shape));
    svg += "</svg>\n";
    return svg;
}

}  // namespace visualizer
