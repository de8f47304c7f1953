/*
 * Builds the shared state on first use and returns its two paths as copies made under pathLock.
 */
#include "sdk_state.h"

namespace zepe {

CSdkState& Sdk() {
    static CSdkState state;
    return state;
}

std::u16string BasesPath() {
    std::lock_guard<std::mutex> hold(Sdk().pathLock);
    return Sdk().basesPath;
}

std::u16string TempFolder() {
    std::lock_guard<std::mutex> hold(Sdk().pathLock);
    return Sdk().tempFolder;
}

}  // namespace zepe
