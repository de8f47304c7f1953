// CoInitializeEx and CoUninitialize: a count per thread, and the count of threads in the
// multithreaded model, whose presence lets every thread of the process create objects.
#include <atomic>

#include "com_internal.h"
#include "zep/objbase.h"

namespace {

struct ThreadState {
    int count = 0;
    DWORD model = 0;
};

thread_local ThreadState t_com;
std::atomic<int> g_multithreaded{0};

}  // namespace

namespace zep::com {

bool ThreadMayCreate() { return t_com.count > 0 || g_multithreaded.load() > 0; }

}  // namespace zep::com

extern "C" {

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
    DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (t_com.count > 0) {
        if (model != t_com.model) return RPC_E_CHANGED_MODE;
        ++t_com.count;
        return S_FALSE;
    }
    t_com.model = model;
    t_com.count = 1;
    if (model == COINIT_MULTITHREADED) ++g_multithreaded;
    return S_OK;
}

void CoUninitialize() {
    if (t_com.count == 0) return;
    if (--t_com.count == 0 && t_com.model == COINIT_MULTITHREADED) --g_multithreaded;
}
}
