// A library with resources of its own; the tests compare what it finds with what the program
// finds under the same ids.
#include "zep/module.h"
#include "zep/resource.h"

#define ZEP_TEST_EXPORT extern "C" __attribute__((visibility("default")))

ZEP_TEST_EXPORT HMODULE ZepResOwnModule() { return zep::CurrentModule(); }

ZEP_TEST_EXPORT int ZepResOwnString(UINT id, LPWSTR buffer, int capacity) {
    return LoadStringW(zep::CurrentModule(), id, buffer, capacity);
}
