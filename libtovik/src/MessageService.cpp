/*
 * Serves each proxy connection of the "message" stub with its own object. Every entry point first
 * checks the sender id against an allow list file, then forwards to the TovikIPC singleton keyed
 * by that sender. SetCB and UnsetCB answer -1 when the sender is refused or TovikIPC is missing,
 * while Send just logs and drops the request.
 */
#include "MessageService.h"

#include <stdlib.h>

#include <fstream>

#include "TovikIPC.h"
#include "TovikLog.h"
#include "watch_root.h"

namespace tovik {

// Called by the stub once for each new connection.
std::unique_ptr<message::ServiceBase> messageService::Factory::CreateService(std::string sender,
                                                                             std::string instance) {
    TOVIK_LOGI("Call stub CreateService Sender:%s", watch::dlogEscape(sender).c_str());
    return std::make_unique<messageService>(std::move(sender), std::move(instance));
}

messageService::messageService(std::string sender, std::string instance)
    : message::ServiceBase(std::move(sender), std::move(instance)) {}

void messageService::OnCreate() { TOVIK_LOGI("Call stub OnCreate"); }

void messageService::OnTerminate() { TOVIK_LOGI("Call stub OnTerminate"); }

int messageService::SetCB(std::unique_ptr<message::ResponseCB> cb) {
    TOVIK_LOGI("Call stub SetCB");
    // The -1 is returned to the proxy as the SetCB reply.
    if (!isPermittedSender()) return -1;
    TovikIPC* ipc = TovikIPC::getInstance();
    if (!ipc) {
        TOVIK_LOGE("TovikIPC instance is null");
        return -1;
    }
    ipc->storeResponseCallback(GetSender(), std::move(cb));
    return 0;
}

int messageService::UnsetCB() {
    TOVIK_LOGI("Call stub UnsetCB");
    if (!isPermittedSender()) return -1;
    TovikIPC* ipc = TovikIPC::getInstance();
    if (!ipc) {
        TOVIK_LOGE("TovikIPC instance is null");
        return -1;
    }
    ipc->removeResponseCallback(GetSender());
    return 0;
}

void messageService::Send(bundle* b) {
    TOVIK_LOGI("Call stub Send");
    if (!isPermittedSender()) {
        TOVIK_LOGE("source app is not allowed to send app sdk requests");
        return;
    }
    TOVIK_LOGI("Call stub Sender %s", watch::dlogEscape(GetSender()).c_str());
    TovikIPC* ipc = TovikIPC::getInstance();
    if (!ipc) {
        TOVIK_LOGE("TovikIPC instance is null");
        return;
    }
    // The bundle is valid only during this call, so TovikIPC must copy anything it keeps.
    ipc->deliverMessage(GetSender().c_str(), b);
}

bool messageService::isPermittedSender() {
    // Loading happens only while the set is empty, so a missing file or one with no lines is read
    // again on every check.
    if (_allowList.empty()) {
        std::string path = std::string(kAllowListDir) + kAllowListFile;
        // The returned string is released with free, and a null result falls back to the plain
        // path.
        char* resolved = watch_root_system_file(path.c_str());
        std::string resPath = resolved ? resolved : path;
        free(resolved);
        TOVIK_LOGI("res_path : %s", resPath.c_str());
        std::ifstream in(resPath);
        if (!in.is_open()) {
            TOVIK_LOGD("allow_list.dat file not present, allowing all apps");
            return true;
        }
        std::string line;
        while (std::getline(in, line, '\n')) _allowList.insert(line);
    }
    if (_allowList.count(GetSender())) return true;
    TOVIK_LOGE("%s is not permitted app id", watch::dlogEscape(GetSender()).c_str());
    return false;
}

}  // namespace tovik
