// What the instance side (instance.cpp) and the launcher side (launcher.cpp, launch_start.cpp)
// share: where an application's instance records live, and whether the instance is alive. The
// protocol between the two sides is described in watch_launch.h.
#pragma once

#include <stdint.h>
#include <sys/types.h>
#include <sys/un.h>

#include <string>

#include "app_control.h"
#include "watch_handle.h"
#include "watch_registry.h"

namespace watch::appfw {

constexpr const char* kLaunchTag = "APP_FRAMEWORK";
// The largest launch request frame, and how long either side waits for the other's bytes.
constexpr uint32_t kMaxFrame = 1024 * 1024;
constexpr int kIoTimeoutSeconds = 5;

// "<root>/run/apps" and the records of one application in it.
struct InstancePaths {
    std::string dir, pid, sock, lock, starting;
};
InstancePaths instancePaths(const std::string& appId);

// The socket address for path; false (logged) when the path exceeds the Unix socket limit.
bool fillAddress(const std::string& path, sockaddr_un* addr);

// The pid a pid file names, 0 when there is none.
pid_t readPid(const std::string& path);

bool processAlive(pid_t pid);

// The pid of a live instance whose socket accepts connections, and that connection when
// `connection` is given; 0 when not running (no pid file, dead pid, dead or missing socket).
pid_t liveInstance(const InstancePaths& paths, UniqueFd* connection);

// This process's own instance of appId (instance.cpp): whether there is one, and a delivery to
// it on the next main-loop turn. Returns an APP_CONTROL_ERROR_* code.
bool isOwnInstance(const char* appId);
int deliverToOwnInstance(const char* appId, app_control_h request);

// Starts the application detached and records it as starting (launch_start.cpp). Returns an
// APP_CONTROL_ERROR_* code.
int startDetached(const watch_app_entry& app, app_control_h request, const InstancePaths& paths);

}  // namespace watch::appfw
