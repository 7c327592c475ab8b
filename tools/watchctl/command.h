// The subcommands of watchctl.
//
// Each subcommand lives in its own cmd_<name>.cpp and registers itself with a static registrar
// object, so adding a subcommand never touches main.cpp or another command's file:
//
//   #include "command.h"
//
//   namespace {
//   int runHello(int argc, char** argv) {   // argv[0] is "hello", argv[1..] its arguments
//       if (argc != 2) return watchctl::usageError("hello", "expected one NAME");
//       std::printf("hello %s\n", argv[1]);
//       return watchctl::kExitOk;
//   }
//   const watchctl::CommandRegistrar registrar{
//       {"hello", "NAME", "Greets NAME.", &runHello, /*hidden=*/false}};
//   }  // namespace
//
// The tool's CMakeLists globs tools/watchctl/*.cpp, so a new file is picked up on the next
// configure. Registration happens during static initialisation; names must be unique (a
// duplicate aborts at start with a message). main() prints the usage text from the registered
// synopses (sorted by name; hidden commands are left out) and dispatches on argv[1].
#pragma once

#include <string>
#include <vector>

namespace watchctl {

// Exit codes of every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the operation failed (message on stderr)
constexpr int kExitUsage = 2;    // bad command line (message and usage on stderr)

using CommandFn = int (*)(int argc, char** argv);

struct Command {
    const char* name;      // the subcommand word, e.g. "get"
    const char* synopsis;  // its arguments for the usage text, e.g. "KEY"
    const char* help;      // one line of description
    CommandFn run;         // argv[0] is the subcommand name
    bool hidden;           // left out of the usage text
};

// Registers a command for the lifetime of the program. Define one static instance per command.
class CommandRegistrar {
public:
    explicit CommandRegistrar(const Command& command);
};

// All registered commands, sorted by name.
std::vector<Command> commands();

// Finds a command by name; nullptr when unknown.
const Command* findCommand(const std::string& name);

// Prints "watchctl <command>: <message>" and that command's synopsis to stderr; returns
// kExitUsage.
int usageError(const char* command, const char* message);

// Prints "watchctl <command>: <message>" to stderr; returns kExitFailure.
int failure(const char* command, const std::string& message);

}  // namespace watchctl
