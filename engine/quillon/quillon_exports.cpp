// The signature library's one export.
#include <new>

#include "signature_engine.h"

extern "C" ISignatureEngine* quillonfn0(ReportCallback callback, std::intptr_t context) {
    return new (std::nothrow) SignatureEngine(callback, context);
}
