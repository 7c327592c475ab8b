/*
 * Keeps the table of subcommands that static registrar objects fill before main() runs, and offers
 * lookup, a sorted listing and the stderr helpers that commands return through. The table is a
 * function-local static map keyed by name, so it is built on first use, even from another file's
 * static initialiser, and its iteration order is alphabetical. Entries are only ever added, so
 * pointers that findCommand hands out stay valid for the life of the program.
 */
#include "command.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>

namespace watchctl {

namespace {

// Function-local so registrars in other translation units can use it during static init.
std::map<std::string, Command>& registry() {
    static std::map<std::string, Command> commands;
    return commands;
}

}  // namespace

// Registration aborts the program at start-up if the name is null or empty, if there is no run
// function, or if the name is already taken.
CommandRegistrar::CommandRegistrar(const Command& command) {
    if (!command.name || !*command.name || !command.run) {
        fprintf(stderr, "watchctl: a command without a name or function was registered\n");
        abort();
    }
    // emplace never overwrites an entry: .second is false when the name already exists, and that
    // is the duplicate case.
    if (!registry().emplace(command.name, command).second) {
        fprintf(stderr, "watchctl: command \"%s\" is registered twice\n", command.name);
        abort();
    }
}

// Returns copies in the map's key order, so the list is sorted by name.
std::vector<Command> commands() {
    std::vector<Command> out;
    for (const auto& kv : registry()) out.push_back(kv.second);
    return out;
}

const Command* findCommand(const std::string& name) {
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : &it->second;
}

int usageError(const char* command, const char* message) {
    fprintf(stderr, "watchctl %s: %s\n", command, message);
    // The usage line is added only when the command is registered, so a usage error for an unknown
    // name prints just the message.
    if (const Command* c = findCommand(command))
        fprintf(stderr, "usage: watchctl %s %s\n", c->name, c->synopsis ? c->synopsis : "");
    return kExitUsage;
}

int failure(const char* command, const std::string& message) {
    fprintf(stderr, "watchctl %s: %s\n", command, message.c_str());
    return kExitFailure;
}

}  // namespace watchctl
