/*
 * Puts an object that counts its live instances into the handle table and watches the count fall
 * to zero, once through CloseHandle and once through a UniqueHandle leaving its scope.
 */
#include <gtest/gtest.h>

#include "zep/handle.h"

namespace {

class CCounted : public zep::CKernelObject {
public:
    explicit CCounted(int* alive) : alive_(alive) { ++*alive_; }
    ~CCounted() override { --*alive_; }
    zep::HandleKind Kind() const override { return zep::HandleKind::Other; }

private:
    int* alive_;
};

TEST(HandleTable, CloseReleasesObjectOnceAndStaleHandleFails) {
    int alive = 0;
    // The table gets the only shared_ptr, so the count shows exactly when the table lets go.
    HANDLE h = zep::InsertHandle(std::make_shared<CCounted>(&alive));
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(alive, 1);
    EXPECT_TRUE(zep::LookupHandleAs<CCounted>(h, zep::HandleKind::Other));
    // A live handle asked for as the wrong kind fails with the same error as a closed one.
    EXPECT_FALSE(zep::LookupHandleAs<CCounted>(h, zep::HandleKind::File));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(alive, 0);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(HandleTable, UniqueHandleClosesOnScopeExit) {
    int alive = 0;
    {
        zep::UniqueHandle owned(zep::InsertHandle(std::make_shared<CCounted>(&alive)));
        EXPECT_TRUE(owned);
    }
    EXPECT_EQ(alive, 0);
}

}  // namespace
