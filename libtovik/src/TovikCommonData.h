// The request registry: 100 slots reused cyclically, the request recorded under each slot in use,
// and the identity (sender, request id) of the most recent request. A request handle is the
// address of one element of _slots; that element holds its own index.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <utility>

#include "tovik.h"

namespace tovik {

class TovikCommonData {
public:
    static constexpr int32_t kSlotCount = 100;
    static constexpr uint64_t kNoRequestId = UINT64_MAX;

    // (action id, request id) recorded under a slot.
    using Entry = std::pair<std::string, uint64_t>;

    static TovikCommonData* getInstance();

    // _requestId := all bits set, _currentSlot := 1, _slots[i] := i.
    void initialize();
    // _requestId := all bits set, _currentSlot := 0. The request map is emptied separately.
    void reset();

    // Advances _currentSlot (modulo 100), records (actionId, _requestId) under it and returns the
    // handle of that slot.
    tovik_action_h allocateSlot(const std::string& actionId);
    // The entry recorded under the handle's slot; false when there is none.
    bool findSlot(tovik_action_h handle, Entry& out) const;
    void eraseSlot(int32_t index);
    void clearRequests() { _requestMap.clear(); }

    // The slot index a handle points at.
    static int32_t slotIndex(tovik_action_h handle) { return *static_cast<const int32_t*>(handle); }

    int32_t currentSlot() const { return _currentSlot; }
    uint64_t requestId() const { return _requestId; }
    void setRequestId(uint64_t id) { _requestId = id; }
    const std::string& clientAppId() const { return _tovikClientAppId; }
    void setClientAppId(const std::string& id) { _tovikClientAppId = id; }
    size_t requestCount() const { return _requestMap.size(); }

private:
    int32_t _currentSlot = 0;
    int32_t _slots[kSlotCount] = {};
    std::map<int32_t, Entry> _requestMap;
    std::string _tovikClientAppId;
    uint64_t _requestId = kNoRequestId;
};

}  // namespace tovik
