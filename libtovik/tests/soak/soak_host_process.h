// The soak's app process, seen from the driver: a private device root with the app installed, the
// process started with a control socket, commands and their replies over that socket, the app's
// unasked reports, and its resident memory and open descriptors read from /proc.
#pragma once

#include <Ecore.h>
#include <sys/types.h>

#include <deque>
#include <functional>
#include <string>

namespace soak {

class HostProcess {
public:
    using ReportHandler = std::function<void(const std::string&)>;

    explicit HostProcess(ReportHandler onReport) : _onReport(std::move(onReport)) {}
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Makes the device root (WATCH_ROOT of this process too), installs the app whose program is
    // `program`, starts it and waits until its stub listens.
    bool start(const std::string& program, std::string& error);
    // Sends a command whose outcome arrives as a report. False when the app has ended.
    bool post(const std::string& text);
    // Sends a command and runs the loop until a reply starting with `replyPrefix` arrives; the
    // reply, or "" when none came within `timeout` seconds or the app ended.
    std::string command(const std::string& text, const std::string& replyPrefix,
                        double timeout = 5.0);
    // Asks the app to end and waits for it; its exit status as text ("exit 0", "signal 11"...).
    std::string stop();

    pid_t pid() const { return _pid; }
    // False once the control socket closed: the app ended.
    bool running() const { return _running; }
    // VmRSS of /proc/<pid>/status in KiB, and the entries of /proc/<pid>/fd; -1 when unreadable.
    long residentKiB() const;
    int openDescriptors() const;

private:
    static Eina_Bool _onControl(void* data, Ecore_Fd_Handler*);
    void _read();
    std::string _statusText(int status) const;

    ReportHandler _onReport;
    std::string _root;
    pid_t _pid = -1;
    int _control = -1;
    Ecore_Fd_Handler* _handler = nullptr;
    bool _running = false;
    std::deque<std::string> _replies;
};

}  // namespace soak
