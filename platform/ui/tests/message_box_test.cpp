#include <gtest/gtest.h>

#include "zep/message_box.h"
#include "zep/winerror.h"

namespace {

TEST(MessageBox, FailsHonestlyUntilDialogsExist) {
    SetLastError(0);
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
}

}  // namespace
