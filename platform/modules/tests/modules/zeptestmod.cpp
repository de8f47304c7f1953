// A small module that the module tests load: a counter that starts again at every fresh load,
// and the module's own handle as the layer sees it.
#include "zep/module.h"

#define ZEP_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_calls = 0;
}

ZEP_TEST_EXPORT int ZepTestNextCall() { return ++g_calls; }

ZEP_TEST_EXPORT HMODULE ZepTestOwnModule() { return zep::CurrentModule(); }
