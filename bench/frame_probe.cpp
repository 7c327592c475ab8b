// Watches what a program shows on an X display, from the outside, for scripts/measure-ui-cpu.
//
//   frame-probe launch --name TITLE [--timeout S] [--log FILE] -- COMMAND [ARG]...
//     Starts COMMAND (its output to FILE, default /dev/null) and waits for the first drawing into a
//     new top-level window titled TITLE. Prints "first_frame_ms=<ms from the exec of COMMAND>
//     window=<id> pid=<window's _NET_WM_PID>".
//   frame-probe measure --pid PID --window ID --seconds S
//     Over S seconds counts the frames drawn into the window and the CPU time and wake-ups of
//     every thread of the process. Prints "frames=N cpu_ms=X wall_ms=Y wakeups=Z damage_px=P",
//     P being the pixels drawn per frame. With FRAME_PROBE_TRACE set, each damaged rectangle
//     goes to standard error as "<server ms> WxH+X+Y".
//
// Drawing is seen through the X damage extension: each drawing request into the window reports
// its rectangles, and the rectangles of one frame arrive together, so reports closer than
// kFrameGapMs to the previous one belong to the same frame.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr long kFrameGapMs = 6;

double nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

struct Damage {
    Display* dpy = nullptr;
    int eventBase = 0;
};

bool openDisplay(Damage* d) {
    d->dpy = XOpenDisplay(nullptr);
    if (!d->dpy) {
        fprintf(stderr, "frame-probe: cannot open the display\n");
        return false;
    }
    int errorBase = 0;
    if (!XDamageQueryExtension(d->dpy, &d->eventBase, &errorBase)) {
        fprintf(stderr, "frame-probe: the display has no damage extension\n");
        return false;
    }
    // Windows may be gone or input-only by the time they are watched.
    XSetErrorHandler(ignoreXErrors);
    return true;
}

// Waits up to timeoutMs for the next X event. False on time-out.
bool nextEvent(Display* dpy, XEvent* ev, double deadlineMs) {
    while (!XPending(dpy)) {
        double left = deadlineMs - nowMs();
        if (left <= 0) return false;
        pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&pfd, 1, static_cast<int>(left) + 1);
    }
    XNextEvent(dpy, ev);
    return true;
}

// WM_NAME whatever its encoding (the toolkit writes it as UTF8_STRING, which XFetchName skips).
std::string windowTitle(Display* dpy, Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(dpy, w, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 8)
        title.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return title;
}

long windowPid(Display* dpy, Window w) {
    Atom prop = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(dpy, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

pid_t startCommand(char** argv, const char* log, double* execMs) {
    int gate[2];
    if (pipe(gate) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(gate[1]);
        // The command outlives the probe: it must not hold the probe's output open.
        int out = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
            close(out);
        }
        char go;
        (void)!read(gate[0], &go, 1);
        close(gate[0]);
        execvp(argv[0], argv);
        _exit(127);
    }
    close(gate[0]);
    // The clock starts as the child is let go into its exec.
    *execMs = nowMs();
    (void)!write(gate[1], "x", 1);
    close(gate[1]);
    return child;
}

struct TaskTimes {
    double cpuMs = 0;
    long switches = 0;  // voluntary context switches: each is a sleep, so one wake-up follows
};

// Sums every thread of the process: CPU time from schedstat (nanoseconds) and the voluntary
// context switches from status.
TaskTimes taskTimes(long pid) {
    TaskTimes t;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (!tasks) return t;
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::string base = dir + "/" + e->d_name;
        if (FILE* f = fopen((base + "/schedstat").c_str(), "r")) {
            unsigned long long ns = 0;
            if (fscanf(f, "%llu", &ns) == 1) t.cpuMs += ns / 1e6;
            fclose(f);
        }
        if (FILE* f = fopen((base + "/status").c_str(), "r")) {
            char line[256];
            long n = 0;
            while (fgets(line, sizeof line, f))
                if (sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) t.switches += n;
            fclose(f);
        }
    }
    closedir(tasks);
    return t;
}

// The CPU time the process has used so far (all threads).
double firstFrameCpuMs(long pid) { return pid > 0 ? taskTimes(pid).cpuMs : 0.0; }

int launch(const char* title, double timeoutS, const char* log, char** argv) {
    Damage d;
    if (!openDisplay(&d)) return 2;
    Window root = DefaultRootWindow(d.dpy);
    XSelectInput(d.dpy, root, SubstructureNotifyMask);
    XSync(d.dpy, False);

    double execMs = 0;
    pid_t child = startCommand(argv, log, &execMs);
    if (child < 0) return 2;
    signal(SIGCHLD, SIG_IGN);

    // Every new top-level window is watched from its creation, before it can be mapped and drawn.
    const double deadline = execMs + timeoutS * 1e3;
    XEvent ev;
    while (nextEvent(d.dpy, &ev, deadline)) {
        if (ev.type == CreateNotify) {
            XDamageCreate(d.dpy, ev.xcreatewindow.window, XDamageReportRawRectangles);
            XFlush(d.dpy);
            continue;
        }
        if (ev.type != d.eventBase + XDamageNotify) continue;
        const double atMs = nowMs();
        auto* dn = reinterpret_cast<XDamageNotifyEvent*>(&ev);
        if (windowTitle(d.dpy, dn->drawable) != title) continue;
        const long pid = windowPid(d.dpy, dn->drawable);
        printf("first_frame_ms=%.1f window=0x%lx pid=%ld first_frame_cpu_ms=%.1f\n", atMs - execMs,
               dn->drawable, pid, firstFrameCpuMs(pid));
        XCloseDisplay(d.dpy);
        return 0;
    }
    fprintf(stderr, "frame-probe: no window \"%s\" drew within %.0f s\n", title, timeoutS);
    XCloseDisplay(d.dpy);
    return 1;
}

int measure(long pid, Window window, double seconds) {
    Damage d;
    if (!openDisplay(&d)) return 2;
    XDamageCreate(d.dpy, window, XDamageReportRawRectangles);
    XSync(d.dpy, False);
    // A new damage object first reports the whole window: that is no frame.
    XEvent ev;
    while (XPending(d.dpy)) XNextEvent(d.dpy, &ev);

    const TaskTimes before = taskTimes(pid);
    const double startMs = nowMs();
    const double deadline = startMs + seconds * 1e3;
    long frames = 0;
    double pixels = 0;
    Time last = 0;
    while (nextEvent(d.dpy, &ev, deadline)) {
        if (ev.type != d.eventBase + XDamageNotify) continue;
        auto* dn = reinterpret_cast<XDamageNotifyEvent*>(&ev);
        if (frames == 0 || dn->timestamp - last > static_cast<Time>(kFrameGapMs)) ++frames;
        last = dn->timestamp;
        pixels += static_cast<double>(dn->area.width) * dn->area.height;
        if (getenv("FRAME_PROBE_TRACE"))
            fprintf(stderr, "%lu %dx%d+%d+%d\n", dn->timestamp, dn->area.width, dn->area.height,
                    dn->area.x, dn->area.y);
    }
    const double wallMs = nowMs() - startMs;
    const TaskTimes after = taskTimes(pid);
    XCloseDisplay(d.dpy);
    if (kill(static_cast<pid_t>(pid), 0) != 0) {
        fprintf(stderr, "frame-probe: process %ld ended during the measurement\n", pid);
        return 1;
    }
    printf("frames=%ld cpu_ms=%.2f wall_ms=%.0f wakeups=%ld damage_px=%.0f\n", frames,
           after.cpuMs - before.cpuMs, wallMs, after.switches - before.switches,
           frames ? pixels / frames : 0.0);
    return 0;
}

int usage() {
    fprintf(
        stderr,
        "usage: frame-probe launch --name TITLE [--timeout S] [--log FILE] -- COMMAND [ARG]...\n"
        "       frame-probe measure --pid PID --window ID --seconds S\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    std::string title, log = "/dev/null";
    double timeoutS = 20, seconds = 0;
    long pid = 0;
    Window window = 0;
    int i = 2;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (arg == "--name")
            title = value;
        else if (arg == "--log")
            log = value;
        else if (arg == "--timeout")
            timeoutS = atof(value);
        else if (arg == "--pid")
            pid = atol(value);
        else if (arg == "--window")
            window = strtoul(value, nullptr, 0);
        else if (arg == "--seconds")
            seconds = atof(value);
        else
            return usage();
    }
    if (mode == "launch" && !title.empty() && i < argc)
        return launch(title.c_str(), timeoutS, log.c_str(), argv + i);
    if (mode == "measure" && pid > 0 && window != 0 && seconds > 0)
        return measure(pid, window, seconds);
    return usage();
}
