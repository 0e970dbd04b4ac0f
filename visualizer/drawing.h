// The picture of a stream's shape: one SVG, the same bytes for the same shape and options.
#ifndef DRAWING_H
#define DRAWING_H

#include <string>

#include "visualizer/shape.h"

namespace visualizer {

struct PictureOptions {
    std::string title;
    long long poolBound = -1;   // -1: unknown, and the largest set reached is drawn instead
    long long answerSize = -1;  // -1: no answer given
};

// Plain SVG 1.1: no scripts, no external references, generic font families; every text from
// the options or the stream is escaped.
std::string drawShape(const Shape& shape, const PictureOptions& options);

// `text` as XML character data or attribute text: markup characters escaped, bytes that are
// not UTF-8 and control characters (which XML forbids) shown as U+FFFD.
std::string xmlText(const std::string& text);

}  // namespace visualizer

#endif
