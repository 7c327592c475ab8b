/*
 * Keeps the slot registry: allocateSlot cycles through the 100 slots and records each request, and
 * a handle resolves to its slot through the index stored at its address.
 */
#include "TovikCommonData.h"

#include "ProcessObject.h"

namespace tovik {

TovikCommonData* TovikCommonData::getInstance() { return ProcessObject<TovikCommonData>::get(); }

void TovikCommonData::initialize() {
    _requestId = kNoRequestId;
    _currentSlot = 1;
    for (int32_t i = 0; i < kSlotCount; ++i) _slots[i] = i;
}

void TovikCommonData::reset() {
    _requestId = kNoRequestId;
    _currentSlot = 0;
}

tovik_action_h TovikCommonData::allocateSlot(const std::string& actionId) {
    // After initialize the first request gets slot 2; from slot 99 the next is 0.
    _currentSlot = (_currentSlot + 1) % kSlotCount;
    // Erased first because emplace keeps an existing entry.
    _requestMap.erase(_currentSlot);
    _requestMap.emplace(_currentSlot, Entry(actionId, _requestId));
    return &_slots[_currentSlot];
}

bool TovikCommonData::findSlot(tovik_action_h handle, Entry& out) const {
    auto it = _requestMap.find(slotIndex(handle));
    if (it == _requestMap.end()) return false;
    out = it->second;
    return true;
}

void TovikCommonData::eraseSlot(int32_t index) { _requestMap.erase(index); }

}  // namespace tovik
