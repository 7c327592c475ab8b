// Test support shared by every test binary. Linking it gives each test case its own device root
// (WATCH_ROOT, HOME and XDG_RUNTIME_DIR point into a fresh temporary directory that is removed
// afterwards unless WATCH_KEEP_ROOT=1), so no test touches the user's state and tests can run in
// parallel.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dlog.h"

namespace watch::test {

// The current test case's device root.
std::string root();

// Writes or reads a file below the device root, creating parent directories.
void writeFile(const std::string& relative, const std::string& content);
std::string readFile(const std::string& relative);

// Runs the Ecore main loop until pred() holds or the timeout passes; returns pred()'s last value.
// Initialises Ecore on first use.
bool runLoopUntil(const std::function<bool()>& pred, double timeoutSeconds = 5.0);

// Runs the Ecore main loop for a fixed time (for "nothing else happens" checks).
void runLoopFor(double seconds);

struct LogLine {
    log_priority prio;
    std::string tag;
    std::string msg;
};

// Captures dlog lines while it lives.
class DlogCapture {
public:
    DlogCapture();
    ~DlogCapture();
    DlogCapture(const DlogCapture&) = delete;
    DlogCapture& operator=(const DlogCapture&) = delete;

    const std::vector<LogLine>& lines() const { return _lines; }
    // True if some line of that tag contains the text.
    bool contains(const std::string& tag, const std::string& text) const;
    // How many lines of that tag contain the text.
    int count(const std::string& tag, const std::string& text) const;
    void clear() { _lines.clear(); }

private:
    static void _onLine(log_priority prio, const char* tag, const char* msg, void* data);
    std::vector<LogLine> _lines;
};

}  // namespace watch::test
