// The validator on arbitrary bytes and bounds: a verdict every time, one line naming a line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "validator/validate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    int commandBound = data[0] % 64, poolBound = data[1] % 16;  // small bounds reach their rules
    std::stringbuf in(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    validator::Checked checked = validator::validateStream(in, commandBound, poolBound);
    const std::string& fault = checked.fault;
    if ((checked.verdict == validator::Verdict::valid) != fault.empty()) std::abort();
    if (!fault.empty() && (fault.rfind("line ", 0) != 0 || fault.find('\n') != std::string::npos)) std::abort();
    return 0;
}
