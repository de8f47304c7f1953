// The service object in the test process over a booted device, with the owner's code set, for
// the device lock's tests: the lock's records, its feature bit and the packet filter's verdict.
#pragma once

#include <cstring>

#include "device_lock.h"
#include "protection_service.h"
#include "service_fixture.h"
#include "zep/apiset.h"
#include "zep/service/gost_hash.h"
#include "zep/store/anti_theft_settings.h"
#include "zep/store/settings_store.h"
#include "zep/window.h"

namespace zep::service::testing {

inline constexpr char16_t kOwnerCode[] = u"1234";

// The anti-theft settings as settings.dat holds them.
inline AntiTheftSettings SavedAntiTheft() {
    CSettingsStore store;
    store.ResetAll(u"\\Program Files\\ZEP\\");
    store.Load(u"\\Program Files\\ZEP\\settings.dat");
    AntiTheftSettings settings{};
    store.Get(SECTION_ANTITHEFT, &settings);
    return settings;
}

// What the packet filter does with an outgoing ping: 1 drop, 0 forward.
inline DWORD PingVerdict() {
    const BYTE ping[28] = {0x45, 0, 0, 28, 0, 0, 0, 0, 64, 1, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0};
    DWORD verdict = 0;
    if (!zep::InjectPacketIntoServer(ping, sizeof ping, 0, false, &verdict)) return 0;
    return verdict;
}

inline void Digest(const char16_t* code, BYTE (&out)[ANTITHEFT_DIGEST_BYTES]) {
    BYTE full[32] = {};
    GostDigest(code, static_cast<DWORD>(2 * std::char_traits<char16_t>::length(code)), full, 32);
    std::memcpy(out, full, ANTITHEFT_DIGEST_BYTES);
}

// A plain top-level window that counts the raises posted to it.
class CRaisedWindow : public zep::CWindow {
public:
    int raises = 0;
    BOOL ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result) override {
        if (message != WM_COMMAND || (wParam & 0xFFFF) != 1088) return FALSE;
        ++raises;
        result = 0;
        return TRUE;
    }
};

class LockHost : public BootedDevice {
protected:
    CProtectionService* service = nullptr;
    CRaisedWindow window;

    void SetUp() override {
        BootedDevice::SetUp();
        zep::SetProcessImagePath(kServiceImage);
        ASSERT_NE(CreateTestWindow(window, u"LockHostTest", u"lock host"), nullptr);
        service = GetService();
        ASSERT_EQ(service->StartService(window.Handle()), S_OK);
        SetAntiTheft(ANTITHEFT_SMS_BLOCK, kOwnerCode);
    }

    void SetAntiTheft(WORD features, const char16_t* code) {
        AntiTheftSettings settings{};
        GetSettingsStore()->Get(SECTION_ANTITHEFT, &settings);
        settings.features = features;
        Digest(code, settings.codeDigest);
        ASSERT_EQ(GetSettingsStore()->SetRaw(SECTION_ANTITHEFT, &settings), 0);
    }
    static WORD Features() {
        AntiTheftSettings settings{};
        GetSettingsStore()->Get(SECTION_ANTITHEFT, &settings);
        return settings.features;
    }
    static AntiTheftSettings Saved() { return SavedAntiTheft(); }
    size_t Records(BYTE type) { return LoggedOfType(type).size(); }
};

}  // namespace zep::service::testing
