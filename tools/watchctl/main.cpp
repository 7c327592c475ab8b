// watchctl: the device tool. Reads and writes the device's settings, watches them, lists the
// usage log, the registered apps, and launches apps. Each subcommand is its own cmd_*.cpp (see
// command.h); this file only dispatches.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "command.h"
#include "watch_root.h"

namespace {

void printUsage(FILE* out) {
    fprintf(out,
            "usage: watchctl COMMAND [ARGS...]\n"
            "\n"
            "The device root is $WATCH_ROOT, else ${XDG_STATE_HOME:-$HOME/.local/state}/watch.\n"
            "\n"
            "Commands:\n");
    auto head = [](const watchctl::Command& c) {
        return std::string(c.name) + " " + (c.synopsis ? c.synopsis : "");
    };
    int width = 0;
    for (const auto& c : watchctl::commands())
        if (!c.hidden) width = std::max(width, static_cast<int>(head(c).size()));
    for (const auto& c : watchctl::commands()) {
        if (c.hidden) continue;
        fprintf(out, "  %-*s  %s\n", width, head(c).c_str(), c.help ? c.help : "");
    }
    fprintf(out, "\nExit status: 0 success, 1 failure, 2 bad command line.\n");
}

// Every command works in the device root; one that cannot be used is named as the cause, rather
// than showing up later as a missing key or a refused write.
bool rootUsable() {
    const int status = watch_root_status();
    if (status == 0) return true;
    const char* env = getenv("WATCH_ROOT");
    const char* what = status == -ENOTDIR ? "is not a directory (or a file is on its path)"
                       : status == -ELOOP ? "is a loop of symbolic links"
                                          : strerror(-status);
    fprintf(stderr, "watchctl: the device root %s%s %s\n", watch_root(),
            env && *env ? " (WATCH_ROOT)" : "", what);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return watchctl::kExitUsage;
    }
    std::string name = argv[1];
    if (name == "help" || name == "--help" || name == "-h") {
        printUsage(stdout);
        return watchctl::kExitOk;
    }
    const watchctl::Command* cmd = watchctl::findCommand(name);
    if (!cmd) {
        fprintf(stderr, "watchctl: unknown command \"%s\"\n\n", name.c_str());
        printUsage(stderr);
        return watchctl::kExitUsage;
    }
    if (!rootUsable()) return watchctl::kExitFailure;
    return cmd->run(argc - 1, argv + 1);
}
