#include "kernel.h"

#include <new>

#include "zep/winerror.h"

namespace zepe {

void CMonitor::Unregister() {
    stopped_ = true;
    path_.clear();
    path_.shrink_to_fit();
}

DWORD CKernel::AddMonitor(int id, const WCHAR* path, DWORD flags, int action, DWORD timeout) {
    SetLastError(0);
    if (Find(id)) return ERROR_ALREADY_EXISTS;
    try {
        auto monitor = std::make_unique<CMonitor>(id, path ? std::u16string(path) : std::u16string(), flags, action,
                                                  timeout);
        monitors_.push_back(std::move(monitor));
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

DWORD CKernel::RemoveMonitor(int id) {
    for (auto at = monitors_.begin(); at != monitors_.end(); ++at) {
        if ((*at)->Id() != id) continue;
        (*at)->Unregister();
        monitors_.erase(at);
        return 0;
    }
    return ERROR_FILE_NOT_FOUND;
}

void CKernel::RemoveAllMonitors() { monitors_.clear(); }

const CMonitor* CKernel::Find(int id) const {
    for (const auto& monitor : monitors_)
        if (monitor->Id() == id) return monitor.get();
    return nullptr;
}

}  // namespace zepe
