// The object scanner library's export for the engine; CreateIfNeeded comes from the IO objects.
#include <memory>
#include <new>

#include "object_scanner.h"

extern "C" IScanEngine* torvikfn0(ReportCallback callback, std::intptr_t context) {
    std::unique_ptr<ISignatureEngine> signatureEngine(quillonfn0(callback, context));
    if (signatureEngine == nullptr) return nullptr;
    return new (std::nothrow) ObjectScanner(callback, context, std::move(signatureEngine));
}
