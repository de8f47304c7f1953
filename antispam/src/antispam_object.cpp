// The export through which the resident service makes its configuration object.
#include <new>

#include "c_antispam.h"

extern "C" __attribute__((visibility("default"))) void CreateAntispamObject(IAntispam** out) {
    if (out == nullptr) return;
    *out = nullptr;
    *out = new (std::nothrow) CAntispam();
}
