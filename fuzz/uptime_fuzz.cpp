// Feeds arbitrary bytes to the uptime-line parser, the way the clock read hands it a line: at most
// 99 bytes up to and including the first newline, in a zeroed 100-byte buffer. A line that fills
// all 100 bytes has no terminator, so a read past the limit is caught. The value must be finite,
// not negative, and agree with the number that the line's leading digits and fraction spell.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "StopwatchTimerUtility.h"

// The parser's test hook: a class of this name may call it.
class StopwatchTimerUtilityTest {
public:
    static double parse(const char* line) { return StopwatchTimerUtility::_timerAtof(line); }
};

namespace {

constexpr size_t kLineSize = 100;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value the parser must give: leading digits, then after a '.' the fraction digits, read by
// strtod. Looks at no more than `size` bytes.
double expectedValue(const char* line, size_t size) {
    std::string number;
    size_t i = 0;
    while (i < size && isDigit(line[i])) number += line[i++];
    if (number.empty()) number = "0";
    if (i < size && line[i] == '.') {
        number += '.';
        for (++i; i < size && isDigit(line[i]); ++i) number += line[i];
    }
    return std::strtod(number.c_str(), nullptr);
}

void check(const char* line, size_t size) {
    const double value = StopwatchTimerUtilityTest::parse(line);
    const double expected = expectedValue(line, size);
    if (!std::isfinite(value) || value < 0.0) abort();
    // Digit by digit accumulation loses a few ulps against a correctly rounded strtod.
    if (std::fabs(value - expected) > 1e-9 * std::fmax(1.0, expected)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // As the clock read gets it: fgets of a 100-byte buffer.
    char line[kLineSize];
    std::memset(line, 0, sizeof(line));
    size_t n = 0;
    while (n < kLineSize - 1 && n < size) {
        line[n] = static_cast<char>(data[n]);
        if (line[n++] == '\n') break;
    }
    check(line, n);

    // The same bytes in a buffer of exactly 100 bytes, unterminated when they fill it.
    auto raw = std::make_unique<char[]>(kLineSize);
    std::memset(raw.get(), 0, kLineSize);
    std::memcpy(raw.get(), data, size < kLineSize ? size : kLineSize);
    check(raw.get(), kLineSize);
    return 0;
}
