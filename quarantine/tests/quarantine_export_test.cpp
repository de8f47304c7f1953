/*
 * Loads the built library with dlopen, checks that the factory symbol resolves and two internal
 * names do not, then takes an object from the factory through one add and its release.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "quarantine_fixture.h"

namespace zep::quarantine::testing {
namespace {

// The library as the service loads it: one export, nothing of its copies of shared code.
TEST(QuarantineLibrary, ExportsOnlyTheFactory) {
    const std::string path = zep::testing::BinaryDir() + "/quarantine.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = reinterpret_cast<CreateQuarantineObjectProc>(
        dlsym(library, "CreateQuarantineObject"));
    ASSERT_NE(create, nullptr);
    for (const char* hidden : {"CreateIfNeeded", "_Z12ScrambleBytesPvjiRh"})
        EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;

    zep::testing::TempDevice device;
    IQuarantine* q = nullptr;
    ASSERT_EQ(create(&q), 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->SetFolder(u"\\Backup"), S_OK);
    ASSERT_TRUE(WriteDeviceFile(u"\\game.exe", Pattern(100)));
    EXPECT_EQ(q->Add(u"\\game.exe", u"V"), S_OK);
    EXPECT_EQ(FilesIn(u"\\Backup").size(), 1u);
    // The object has to go before dlclose, because its code lies in the library unloaded there; 0
    // shows that this was the last reference.
    EXPECT_EQ(q->Release(), 0u);
    EXPECT_EQ(create(nullptr), -1);
    dlclose(library);
}

}  // namespace
}  // namespace zep::quarantine::testing
