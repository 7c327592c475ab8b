// Starting an application detached: the environment it gets, the double fork and exec, and the
// status the children report back.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app_control_internal.h"
#include "bundle_handle.h"
#include "dlog.h"
#include "fsutil.h"
#include "identity.h"
#include "launch_internal.h"
#include "watch_file.h"
#include "watch_root.h"

extern char** environ;

namespace watch::appfw {

namespace {

// Messages on the status pipe of a start: the middle child reports the app's pid, the app itself
// reports an exec failure. End of file after the pid means the program is running.
struct StartStatus {
    int kind;  // kStatusPid or kStatusErrno
    int value;
};
constexpr int kStatusPid = 1;
constexpr int kStatusErrno = 2;

// The launch request as text for the started app's environment ("" for an empty request).
std::string encodeInitialRequest(app_control_h request) {
    if (!request) return "";
    UniqueBundle b(appControlToBundle(request));
    if (!b) return "";
    bundle_raw* raw = nullptr;
    int len = 0;
    std::string out;
    if (bundle_encode(b.get(), &raw, &len) == 0 && raw)
        out.assign(reinterpret_cast<char*>(raw), len);
    bundle_free_encoded_rawdata(&raw);
    return out;
}

// The caller's environment, with the app's id, the device root and the launch request.
std::vector<std::string> buildEnvironment(const watch_app_entry& app, app_control_h request) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (strncmp(*e, "WATCH_APP_ID=", 13) != 0 && strncmp(*e, "WATCH_ROOT=", 11) != 0 &&
            strncmp(*e, "WATCH_LAUNCH_REQUEST=", 21) != 0)
            env.emplace_back(*e);
    env.push_back(std::string("WATCH_APP_ID=") + app.app_id);
    env.push_back(std::string("WATCH_ROOT=") + watch_root());
    std::string initial = encodeInitialRequest(request);
    if (!initial.empty()) env.push_back("WATCH_LAUNCH_REQUEST=" + initial);
    return env;
}

// Everything the started program gets, prepared before the fork: after it only async-signal-safe
// calls are made.
struct ExecPlan {
    std::string exec, cwd;
    std::vector<std::string> env;
    UniqueFd stdinFd, logFd;           // /dev/null, and the app's log file
    UniqueFd statusRead, statusWrite;  // the status pipe
};

// Opens the log file, /dev/null and the status pipe. An APP_CONTROL_ERROR_* code.
int openDescriptors(const watch_app_entry& app, ExecPlan* plan) {
    std::string logDir = rootPath("log");
    if (makeDirs(logDir) != 0) return APP_CONTROL_ERROR_IO_ERROR;
    std::string logPath = logDir + "/" + app.app_id + ".log";
    plan->logFd.reset(open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    plan->stdinFd.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
    int status[2] = {-1, -1};
    if (!plan->logFd || !plan->stdinFd || pipe2(status, O_CLOEXEC) != 0) {
        dlog_print(DLOG_ERROR, kLaunchTag, "cannot start %s: %s", app.app_id, strerror(errno));
        return APP_CONTROL_ERROR_IO_ERROR;
    }
    plan->statusRead.reset(status[0]);
    plan->statusWrite.reset(status[1]);
    return APP_CONTROL_ERROR_NONE;
}

// The started program, in the grandchild: its descriptors, signals and folder, then exec.
[[noreturn]] void execApp(const ExecPlan& plan, char* const* argv, char* const* envp) {
    dup2(plan.stdinFd.get(), 0);
    dup2(plan.logFd.get(), 1);
    dup2(plan.logFd.get(), 2);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    if (chdir(plan.cwd.c_str()) != 0) (void)!chdir("/");
#ifdef SYS_close_range
    // Every inherited descriptor above stderr closes on exec (the status pipe already does).
    if (syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) != 0)
#endif
        for (int fd = 3; fd < 1024; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    execve(argv[0], argv, envp);
    StartStatus st{kStatusErrno, errno};
    (void)!write(plan.statusWrite.get(), &st, sizeof st);
    _exit(127);
}

// Forks the program detached: its own session, reparented to init (double fork; the middle
// child is reaped here). False when the fork failed (logged).
bool forkAndExec(const watch_app_entry& app, ExecPlan& plan) {
    std::vector<char*> envp;
    for (auto& s : plan.env) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    char* argv[] = {&plan.exec[0], nullptr};
    pid_t child = fork();
    if (child < 0) {
        dlog_print(DLOG_ERROR, kLaunchTag, "cannot start %s: fork: %s", app.app_id,
                   strerror(errno));
        return false;
    }
    if (child == 0) {
        close(plan.statusRead.get());
        setsid();
        pid_t grandchild = fork();
        if (grandchild == 0) execApp(plan, argv, envp.data());
        StartStatus st{kStatusPid, static_cast<int>(grandchild)};
        if (grandchild < 0) st = StartStatus{kStatusErrno, errno};
        (void)!write(plan.statusWrite.get(), &st, sizeof st);
        _exit(0);
    }
    // Only the children write to the pipe: end of file comes once they are done with it.
    plan.statusWrite.reset();
    plan.logFd.reset();
    plan.stdinFd.reset();
    int wst = 0;
    while (waitpid(child, &wst, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// The started program's pid from the status pipe: the pid, then end of file once the program
// runs; 0 and *childErr when a fork or exec failed.
pid_t readStartStatus(int statusFd, int* childErr) {
    pid_t started = 0;
    *childErr = 0;
    for (;;) {
        StartStatus st{};
        ssize_t n = read(statusFd, &st, sizeof st);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof st)) break;
        if (st.kind == kStatusPid) started = st.value;
        if (st.kind == kStatusErrno) *childErr = st.value;
    }
    return *childErr == 0 ? started : 0;
}

}  // namespace

int startDetached(const watch_app_entry& app, app_control_h request, const InstancePaths& paths) {
    if (access(app.exec, X_OK) != 0) {
        dlog_print(DLOG_ERROR, kLaunchTag, "cannot start %s: %s: %s", app.app_id, app.exec,
                   strerror(errno));
        return APP_CONTROL_ERROR_LAUNCH_FAILED;
    }
    ExecPlan plan;
    int rc = openDescriptors(app, &plan);
    if (rc != APP_CONTROL_ERROR_NONE) return rc;
    plan.env = buildEnvironment(app, request);
    plan.exec = app.exec;
    plan.cwd = app.package_dir;
    if (!forkAndExec(app, plan)) return APP_CONTROL_ERROR_LAUNCH_FAILED;
    int childErr = 0;
    pid_t started = readStartStatus(plan.statusRead.get(), &childErr);
    if (started <= 0) {
        dlog_print(DLOG_ERROR, kLaunchTag, "cannot start %s: %s: %s", app.app_id, app.exec,
                   strerror(childErr ? childErr : ECHILD));
        return APP_CONTROL_ERROR_LAUNCH_FAILED;
    }
    // Until it claims its instance, the new process is recorded as starting, so a second launch
    // in that window waits for it instead of starting a twin.
    if (makeDirs(paths.dir) != 0 ||
        watch::writeFileAtomic(paths.starting, std::to_string(started) + "\n", WATCH_FILE_NOSYNC) !=
            0)
        dlog_print(DLOG_WARN, kLaunchTag, "cannot record %s as starting", app.app_id);
    recordLaunched(started, app.app_id);
    dlog_print(DLOG_INFO, kLaunchTag, "started %s (%s, pid %d)", app.app_id, app.exec,
               static_cast<int>(started));
    return APP_CONTROL_ERROR_NONE;
}

}  // namespace watch::appfw
