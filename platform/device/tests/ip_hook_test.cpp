// The IP stack's hook registry and the "IPD0:" device that fills it.
#include <gtest/gtest.h>

#include <string>

#include "zep/devmgr.h"
#include "zep/handle.h"
#include "zep/iphook.h"
#include "zep/objbase.h"
#include "zep/winerror.h"

namespace {

std::string g_calls;

template <char Name, DWORD Verdict>
DWORD Hook(IpPacketBuffer*, const IpAdapterInfo*, DWORD* direction) {
    g_calls += Name;
    *direction = 7;  // a hook cannot change what the next one sees
    return Verdict;
}

DWORD Direction(IpPacketBuffer*, const IpAdapterInfo*, DWORD* direction) {
    g_calls += static_cast<char>('0' + *direction);
    return 0;
}

TEST(IpHookTest, HooksRunInPriorityOrderAndTheFirstDropWins) {
    g_calls.clear();
    ASSERT_TRUE(zep::ChangeIpHook(&Direction, 35, true));
    ASSERT_TRUE(zep::ChangeIpHook(&Hook<'c', 0>, 30, true));
    ASSERT_TRUE(zep::ChangeIpHook(&Hook<'a', 0>, 10, true));
    ASSERT_TRUE(zep::ChangeIpHook(&Hook<'d', 1>, 30, true));
    ASSERT_TRUE(zep::ChangeIpHook(&Hook<'e', 0>, 40, true));
    BYTE packet[20] = {0x45};
    EXPECT_EQ(zep::FilterIpPacketBytes(packet, sizeof(packet), false, 1), IP_VERDICT_DROP);
    EXPECT_EQ(g_calls, "acd");

    EXPECT_TRUE(zep::ChangeIpHook(&Hook<'d', 1>, 30, false));
    EXPECT_FALSE(zep::ChangeIpHook(&Hook<'d', 1>, 30, false));
    g_calls.clear();
    EXPECT_EQ(zep::FilterIpPacketBytes(packet, sizeof(packet), false, 0), IP_VERDICT_FORWARD);
    EXPECT_EQ(g_calls, "ac0e");
    for (auto hook : {&Direction, &Hook<'a', 0>, &Hook<'c', 0>, &Hook<'e', 0>}) zep::ChangeIpHook(hook, 0, false);
    EXPECT_EQ(zep::IpHookCount(), 0u);
}

TEST(IpHookTest, DeviceRegistersOnlyHooksGivenAsTokens) {
    ASSERT_TRUE(zep::RegisterIpDevice());
    EXPECT_FALSE(zep::RegisterIpDevice());  // one device of that name
    zep::UniqueHandle device(zep::OpenStreamDevice(u"ipd0:", 0, 0));
    ASSERT_TRUE(device.valid());
    DWORD token = zep::RegisterObjectToken(zep::TokenKind::PacketHook, reinterpret_cast<void*>(&Hook<'x', 1>));
    DWORD returned = 0;
    struct Try {
        DWORD code;
        IpHookRegistration record;
        DWORD bytes;
        BOOL done;
        DWORD error;
        std::size_t hooks;
    };
    const Try tries[] = {
        {IOCTL_IP_PACKET_HOOK, {token, 5, 1, {}}, 12, TRUE, 0, 1},
        {IOCTL_IP_PACKET_HOOK, {token + 1000, 5, 1, {}}, 12, FALSE, ERROR_INVALID_PARAMETER, 1},
        {IOCTL_IP_PACKET_HOOK, {token, 5, 1, {}}, 11, FALSE, ERROR_INVALID_PARAMETER, 1},
        {0x00128034, {token, 5, 1, {}}, 12, FALSE, ERROR_INVALID_FUNCTION, 1},
        {IOCTL_IP_PACKET_HOOK, {token, 5, 0, {}}, 12, TRUE, 0, 0},
        {IOCTL_IP_PACKET_HOOK, {token, 5, 0, {}}, 12, FALSE, ERROR_NOT_FOUND, 0},
    };
    for (const Try& t : tries) {
        IpHookRegistration record = t.record;
        SetLastError(0);
        EXPECT_EQ(DeviceIoControl(device.get(), t.code, &record, t.bytes, nullptr, 0, &returned, nullptr), t.done);
        if (!t.done) {
            EXPECT_EQ(GetLastError(), t.error);
        }
        EXPECT_EQ(zep::IpHookCount(), t.hooks);
    }
    EXPECT_FALSE(DeviceIoControl(nullptr, IOCTL_IP_PACKET_HOOK, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    zep::UniqueHandle unknown(zep::OpenStreamDevice(u"XYZ1:", 0, 0));
    EXPECT_FALSE(unknown.valid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
