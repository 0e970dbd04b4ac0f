// Runs a built program as a separate process and captures what it does.
#ifndef RUN_PROGRAM_H
#define RUN_PROGRAM_H

#include <string>
#include <vector>

struct ProgramRun {
    int status = -1;  // the exit status, or -1 when the process did not exit by itself
    std::string out, err;
};

struct RunOptions {
    std::string input;           // standard input
    std::string stdoutPath;      // when set, standard output goes to this file and `out` stays empty
    long addressSpaceLimit = 0;  // bytes; 0 leaves it alone
};

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args, const RunOptions& options = {});

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

// A fresh empty folder under the system's temporary folder, removed with all it holds when the
// object goes.
struct TempFolder {
    std::string path;
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

#endif
