// visualizer [--title TEXT] [--pool-bound N] [--out FILE] [STREAM [ANSWER]]: draws the shape of a
// command stream as one SVG picture.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "stream/exitStatus.h"
#include "stream/parseBound.h"
#include "visualizer/drawing.h"
#include "visualizer/shape.h"

namespace visualizer {
namespace {

const char usage[] =
    "visualizer: usage: visualizer [--title TEXT] [--pool-bound N] [--out FILE] [STREAM [ANSWER]]; "
    "STREAM \"-\" or absent is standard input\n";

struct Arguments {
    std::string title, out, stream, answer;
    bool titled = false;
    long long poolBound = -1;
};

// Options may stand before or after the files, as a judging system appends its own arguments
// after "STREAM ANSWER".
bool parseArguments(int argc, char* argv[], Arguments& arguments) {
    int files = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        bool hasValue = i + 1 < argc;
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--title" && hasValue) {
            arguments.title = argv[++i];
            arguments.titled = true;
        } else if (!optionsEnded && argument == "--out" && hasValue) {
            arguments.out = argv[++i];
            if (arguments.out.empty()) return false;
        } else if (!optionsEnded && argument == "--pool-bound" && hasValue) {
            int bound;
            if (!stream::parseBound(argv[++i], bound)) return false;
            arguments.poolBound = bound;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return false;
        } else if (files == 0) {
            arguments.stream = argument;
            files++;
        } else if (files == 1) {
            arguments.answer = argument;
            files++;
        } else {
            return false;
        }
    }
    return true;
}

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "visualizer: %s\n", message.c_str());
    return status;
}

// Writes `text` to `path` whole or not at all: a file beside it, renamed over it once complete.
bool writeWhole(const std::string& path, const std::string& text, std::string& reason) {
    std::string partial = path + ".part";
    std::FILE* out = std::fopen(partial.c_str(), "wbx");  // never over a file this run did not make
    if (out == nullptr) {
        reason = partial + ": " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    int writeError = errno;
    if (std::fclose(out) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (written && std::rename(partial.c_str(), path.c_str()) == 0) return true;
    reason = path + ": " + std::strerror(written ? errno : writeError);
    std::remove(partial.c_str());
    return false;
}

// A reading's fault as the message and status of `name`'s reading.
int readFault(const ReadResult& result, const std::string& name) {
    if (result.outcome == Read::failed)
        return fail(stream::exitInputOutput, "cannot read " + name + ": " + result.fault);
    return fail(stream::exitMalformedStream, name + ": " + result.fault);
}

int run(int argc, char* argv[]) {
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) {
        std::fputs(usage, stderr);
        return stream::exitUsage;
    }
    bool fromInput = arguments.stream.empty() || arguments.stream == "-";
    std::string streamName = fromInput ? "standard input" : arguments.stream;
    std::ios::sync_with_stdio(false);  // standard input read a block at a time, not through stdio
    std::filebuf file;
    if (!fromInput && !file.open(arguments.stream, std::ios::in | std::ios::binary))
        return fail(stream::exitInputOutput, "cannot read " + streamName + ": " + std::strerror(errno));
    Shape shape;
    ReadResult read = readShape(fromInput ? *std::cin.rdbuf() : file, shape);
    file.close();
    if (read.outcome != Read::done) return readFault(read, streamName);

    PictureOptions options;
    options.title = arguments.titled ? arguments.title : streamName;
    options.poolBound = arguments.poolBound;
    if (!arguments.answer.empty()) {
        std::filebuf answer;
        if (!answer.open(arguments.answer, std::ios::in | std::ios::binary))
            return fail(stream::exitInputOutput, "cannot read " + arguments.answer + ": " + std::strerror(errno));
        read = readAnswerSize(answer, options.answerSize);
        if (read.outcome != Read::done) return readFault(read, arguments.answer);
    }

    std::string svg = drawShape(shape, options);
    if (arguments.out.empty()) {
        if (std::fwrite(svg.data(), 1, svg.size(), stdout) != svg.size() || std::fflush(stdout) != 0)
            return fail(stream::exitInputOutput, "cannot write the picture to standard output");
        return stream::exitDone;
    }
    std::string reason;
    if (!writeWhole(arguments.out, svg, reason)) return fail(stream::exitInputOutput, "cannot write " + reason);
    return stream::exitDone;
}

}  // namespace
}  // namespace visualizer

int main(int argc, char* argv[]) { return visualizer::run(argc, argv); }
