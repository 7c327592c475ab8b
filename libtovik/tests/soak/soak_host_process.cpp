/*
 * Runs the soak's app as a child process and talks to it over a control socket, seen from the
 * driver. start makes a temporary device root, installs the app there and forks the program with
 * its end of a socket pair. It then waits on the Ecore loop for "ready". _read, run by the loop
 * for each incoming packet, hands unasked reports to the report handler and queues every other
 * message as a reply, which command and start then take from the front of the queue. stop and the
 * destructor end the child, and the destructor also removes the root.
 */
#include "soak_host_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "soak_loop.h"
#include "soak_protocol.h"
#include "watch_registry.h"
#include "watch_root.h"

namespace soak {

namespace {

// The app's manifest: a service app whose program is the host, built for an SDK that has the stub.
std::string manifest(const std::string& program) {
    // The exec attribute holds only the file name; the program's directory is passed separately to
    // the installer in start.
    return std::string("<manifest package=\"org.example.soak\" version=\"1.0\">") +
           "<service-application appid=\"" + kAgentId + "\" exec=\"" + program +
           "\" type=\"service\"><metadata key=\"" +
           "http://developer.vantrel.com/tizen/metadata/tovik/sdk/version\" value=\"1.0\"/>" +
           "</service-application></manifest>";
}

// Messages the app sends unasked (soak_protocol.h). Everything else, such as "ok", "pong",
// "expired ..." or "ready", is treated as a reply to the last command.
bool isReport(const std::string& m) {
    for (const char* prefix : {"cb ", "done ", "registered ", "error "})
        if (m.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace

// Kills the child rather than asking it to quit, so a failed or abandoned run never leaves it
// behind. The fd handler may already be gone, because _read deletes it and nulls it at end of
// stream.
HostProcess::~HostProcess() {
    if (_pid > 0) {
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
    }
    if (_handler) ecore_main_fd_handler_del(_handler);
    if (_control >= 0) close(_control);
    if (!_root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(_root, ec);
    }
}

// Each failure after mkdtemp returns with _root already set, so the destructor still removes the
// directory.
bool HostProcess::start(const std::string& program, std::string& error) {
    char tmpl[] = "/tmp/tovik-soak-XXXXXX";
    if (!mkdtemp(tmpl)) {
        error = std::string("mkdtemp: ") + strerror(errno);
        return false;
    }
    _root = tmpl;
    // Overwrites any inherited WATCH_ROOT so the driver and the forked app, which inherits the
    // environment, both use the fresh root.
    setenv("WATCH_ROOT", tmpl, 1);
    watch_root_reset();
    const std::filesystem::path path(program);
    if (watch_registry_install_data(manifest(path.filename().string()).c_str(), -1, tmpl,
                                    path.parent_path().c_str()) != 0) {
        error = std::string("installing the app failed: ") + watch_registry_last_error();
        return false;
    }
    int pair[2];
    // Both ends start close-on-exec; only the child's end is made inheritable below, so the app
    // never holds the driver's end.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        error = std::string("socketpair: ") + strerror(errno);
        return false;
    }
    _pid = fork();
    if (_pid == 0) {
        fcntl(pair[1], F_SETFD, 0);  // the app's end survives exec
        setenv("WATCH_APP_ID", kAgentId, 1);
        std::string fd = std::to_string(pair[1]);
        execl(program.c_str(), program.c_str(), fd.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; the child's exit closes its end, so the wait in the
        // parent ends early and stop reports "exit 127".
        _exit(127);
    }
    // The parent must drop its copy of the app's end, or recv on pair[0] would never see end of
    // stream when the app dies.
    close(pair[1]);
    if (_pid < 0) {
        error = std::string("fork: ") + strerror(errno);
        close(pair[0]);
        return false;
    }
    _control = pair[0];
    _running = true;
    _handler =
        ecore_main_fd_handler_add(_control, ECORE_FD_READ, _onControl, this, nullptr, nullptr);
    // Any non-report message or the app's end stops the wait; after 10 s without either, the queue
    // is still empty and the check below fails.
    runUntil([&] { return !_replies.empty() || !_running; }, 10);
    // stop also reaps the child here, so the error carries its exit status, e.g. "the app did not
    // start: exit 127".
    if (_replies.empty() || _replies.front() != "ready") {
        error = "the app did not start: " + stop();
        return false;
    }
    _replies.pop_front();
    return true;
}

Eina_Bool HostProcess::_onControl(void* data, Ecore_Fd_Handler*) {
    static_cast<HostProcess*>(data)->_read();
    return ECORE_CALLBACK_RENEW;
}

void HostProcess::_read() {
    std::string m;
    // A false receive means end of stream or an error; the handler is removed so the loop stops
    // polling a dead socket, and post then refuses to send.
    if (!receiveMessage(_control, m)) {
        _running = false;
        ecore_main_fd_handler_del(_handler);
        _handler = nullptr;
    } else if (isReport(m)) {
        _onReport(m);
    } else {
        _replies.push_back(m);
    }
    // Lets a runUntil in progress re-test its condition after every message, report or not.
    wake();
}

bool HostProcess::post(const std::string& text) { return _running && sendMessage(_control, text); }

std::string HostProcess::command(const std::string& text, const std::string& replyPrefix,
                                 double timeout) {
    // Stale replies are dropped first, so only a reply sent after this command can satisfy the
    // wait.
    _replies.clear();
    if (!post(text)) return "";
    runUntil([&] { return !_replies.empty() || !_running; }, timeout);
    // A reply with the wrong prefix stays queued but still yields ""; the next command clears it.
    if (_replies.empty() || _replies.front().rfind(replyPrefix, 0) != 0) return "";
    std::string reply = _replies.front();
    _replies.pop_front();
    return reply;
}

std::string HostProcess::_statusText(int status) const {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

std::string HostProcess::stop() {
    if (_pid <= 0) return "not started";
    post("quit");
    int status = 0;
    pid_t r = 0;
    // Polls up to 500 times at 10 ms, giving the app about 5 s to exit after "quit" before it is
    // killed.
    for (int i = 0; i < 500 && (r = waitpid(_pid, &status, WNOHANG)) == 0; ++i) usleep(10000);
    if (r == 0) {
        kill(_pid, SIGKILL);
        waitpid(_pid, &status, 0);
        _pid = -1;
        return "did not end within 5 s: killed";
    }
    _pid = -1;
    return _statusText(status);
}

long HostProcess::residentKiB() const {
    std::ifstream in("/proc/" + std::to_string(_pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

int HostProcess::openDescriptors() const {
    DIR* d = opendir(("/proc/" + std::to_string(_pid) + "/fd").c_str());
    if (!d) return -1;
    int n = 0;
    // Skips "." and "..", so the count is the number of descriptors the app holds.
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

}  // namespace soak
