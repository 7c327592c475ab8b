/*
 * Registers a gtest listener before main that, for each test case, creates a fresh temporary
 * directory, points WATCH_ROOT, HOME and XDG_RUNTIME_DIR into it and resets the device root, then
 * removes it at the end unless WATCH_KEEP_ROOT is "1". root, writeFile and readFile work relative
 * to g_root, so they only make sense between OnTestStart and OnTestEnd. runLoopUntil and
 * runLoopFor drive the Ecore main loop by polling. DlogCapture becomes the dlog sink while it
 * lives.
 */
#include "watch_test.h"

#include <Ecore.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "watch_root.h"

namespace fs = std::filesystem;

namespace watch::test {
namespace {

std::string g_root;

// Gives every test case a fresh device root and removes it afterwards.
class RootPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        // WATCH_TEST_TMPDIR puts the roots elsewhere (a test that writes a lot of device state
        // keeps them in memory).
        const char* base = getenv("WATCH_TEST_TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/watch-test-XXXXXX";
        // mkdtemp rewrites the XXXXXX inside tmpl's own buffer; on failure ASSERT_NE returns from
        // this method before any environment variable is changed.
        const char* dir = mkdtemp(tmpl.data());
        ASSERT_NE(dir, nullptr);
        g_root = dir;
        fs::create_directories(g_root + "/home");
        fs::create_directories(g_root + "/xdg-run");
        chmod((g_root + "/xdg-run").c_str(), 0700);
        setenv("WATCH_ROOT", g_root.c_str(), 1);
        setenv("HOME", (g_root + "/home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (g_root + "/xdg-run").c_str(), 1);
        watch_root_reset();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        const char* keep = getenv("WATCH_KEEP_ROOT");
        // Only the exact value "1" keeps the directory; removal errors go into ec, so teardown
        // does not throw.
        if (!(keep && std::string(keep) == "1")) {
            std::error_code ec;
            fs::remove_all(g_root, ec);
        }
        watch_root_reset();
    }
};

struct Registrar {
    Registrar() {
        // In-process UI tests are headless; a runner may still choose another engine.
        setenv("ELM_ENGINE", "buffer", 0);
        setenv("ECORE_NO_SYSTEM_MODULES", "1", 0);
        ::testing::UnitTest::GetInstance()->listeners().Append(new RootPerTest);
    }
};
// Registered before main runs the tests; the gtest main of each binary calls InitGoogleTest later,
// which keeps appended listeners.
const Registrar g_registrar;

void ensureEcore() {
    // Ecore is initialised at most once per process and is not shut down here.
    static bool done = false;
    if (!done) {
        ecore_init();
        done = true;
    }
}

}  // namespace

std::string root() { return g_root; }

void writeFile(const std::string& relative, const std::string& content) {
    fs::path p = fs::path(g_root) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::string readFile(const std::string& relative) {
    std::ifstream in(fs::path(g_root) / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool runLoopUntil(const std::function<bool()>& pred, double timeoutSeconds) {
    ensureEcore();
    // With the default 5.0 seconds, pred is checked after each loop iteration and a 2 ms sleep; at
    // the deadline pred runs once more, so a change in the last iteration still counts.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return pred();
        ecore_main_loop_iterate();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void runLoopFor(double seconds) {
    // The predicate never holds, so this always runs for the full time.
    runLoopUntil([] { return false; }, seconds);
}

// Passes this as user data so the static _onLine can append to this capture's lines.
DlogCapture::DlogCapture() { dlog_set_sink(&DlogCapture::_onLine, this); }
DlogCapture::~DlogCapture() { dlog_set_sink(nullptr, nullptr); }

void DlogCapture::_onLine(log_priority prio, const char* tag, const char* msg, void* data) {
    static_cast<DlogCapture*>(data)->_lines.push_back({prio, tag, msg});
}

bool DlogCapture::contains(const std::string& tag, const std::string& text) const {
    return count(tag, text) > 0;
}

// The tag must match exactly and text need only be a substring, so an empty text counts every line
// of that tag.
int DlogCapture::count(const std::string& tag, const std::string& text) const {
    int n = 0;
    for (const auto& l : _lines)
        if (l.tag == tag && l.msg.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace watch::test
