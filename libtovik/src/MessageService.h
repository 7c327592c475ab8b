// The service behind each connection of the "message" stub: checks the sender against the allow
// list and hands response channels and requests to TovikIPC.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include "MessageStub.h"

namespace tovik {

using rpc_port::message::stub::message;

class messageService : public message::ServiceBase {
public:
    class Factory : public message::ServiceBase::Factory {
    public:
        std::unique_ptr<message::ServiceBase> CreateService(std::string sender,
                                                            std::string instance) override;
    };

    // The allow list: one permitted sender application id per line.
    static constexpr const char* kAllowListDir = "/usr/share/tovik/";
    static constexpr const char* kAllowListFile = "allow_list.dat";

    messageService(std::string sender, std::string instance);

    void OnCreate() override;
    void OnTerminate() override;
    int SetCB(std::unique_ptr<message::ResponseCB> cb) override;
    int UnsetCB() override;
    void Send(bundle* b) override;

private:
    // Loads the allow list on first use (looked up under the device root first). A missing file
    // permits every sender and is looked for again next time; an empty file permits nobody.
    bool isPermittedSender();

    std::unordered_set<std::string> _allowList;
};

}  // namespace tovik
