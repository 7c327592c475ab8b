// tovik_soak: the voice path under a long mixed load (soak.h).
//   tovik_soak [--requests N] [--seed S] [--real-checks N] [--rss-margin KIB] [--fd-margin N]
// Prints the counts of each outcome and the app's resident memory and open descriptors over the
// first and the last thousand requests (a fifth of the run when shorter). Exit status 0 when every
// rule held and both figures stayed within their margins; 1 otherwise, after printing what was
// sent and what came back for the request that broke a rule; 64 for a bad command line.
#include <Ecore.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "soak.h"

namespace {

bool parseNumber(const char* text, long min, long max, long& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (*end || v < min || v > max) return false;
    out = v;
    return true;
}

bool parseOptions(int argc, char** argv, soak::Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long v = 0;
        if (arg == "--requests" && parseNumber(value, 250, 10000000, v)) {
            o.requests = static_cast<int>(v);
        } else if (arg == "--seed" && value && *value) {
            o.seed = strtoull(value, nullptr, 10);
        } else if (arg == "--real-checks" && parseNumber(value, 0, 100, v)) {
            o.realChecks = static_cast<int>(v);
        } else if (arg == "--rss-margin" && parseNumber(value, 0, 1 << 20, v)) {
            o.rssMarginKiB = v;
        } else if (arg == "--fd-margin" && parseNumber(value, 0, 1000, v)) {
            o.fdMargin = static_cast<int>(v);
        } else {
            return false;
        }
        ++i;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    soak::Options o;
    if (!parseOptions(argc, argv, o)) {
        fprintf(stderr,
                "usage: %s [--requests N (>= 250, default 10000)] [--seed S (default 1)]\n"
                "       [--real-checks N (default 0)] [--rss-margin KIB (default 64)]\n"
                "       [--fd-margin N (default 0)]\n",
                argv[0]);
        return 64;
    }
    o.hostProgram = TOVIK_SOAK_HOST;
    for (int i = 0; i < argc; ++i) o.commandLine += std::string(i ? " " : "") + argv[i];
    signal(SIGPIPE, SIG_IGN);
    // Both processes format their log lines as in production but print none.
    setenv("WATCH_DLOG_QUIET", "1", 0);
    setenv("ECORE_NO_SYSTEM_MODULES", "1", 1);
    ecore_init();
    int rc;
    {
        soak::Soak run(o);
        rc = run.run();
    }
    ecore_shutdown();
    return rc;
}
