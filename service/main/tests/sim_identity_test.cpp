// The SIM's identity through the device's telephony, and its store as the trusted SIM.
#include "lock_fixture.h"
#include "sim_watch.h"
#include "zep/phone.h"
#include "zep/text.h"

namespace zep::service::testing {
namespace {

using zep::phone::SimState;

// The state of the SIM decides, not whether an identity is present: the NotReady case has one and
// is still refused. The last case is longer than the buffer and comes back cut to
// ANTITHEFT_SIM_CHARS - 1 characters.
TEST_F(LockHost, TheSubscriberIdentityIsReadOnlyFromAReadySimAndStoredAsTheTrustedOne) {
    struct Case {
        SimState state;
        const char16_t* identity;
        bool read;
    } cases[] = {
        {SimState::Absent, u"", false},
        {SimState::NotReady, u"250017777777777", false},
        {SimState::Ready, u"250019876543210", true},
        {SimState::Ready, u"310150123456789012345678901234567890123456789012345678901234567890", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(zep::WideToUtf8(c.identity));
        ASSERT_EQ(zep::phone::SetSim(c.state, c.identity), S_OK);
        // Starts with a character in it, so an empty string after a failed read shows that the
        // call cleared the buffer.
        WCHAR identity[ANTITHEFT_SIM_CHARS] = {u'x'};
        EXPECT_EQ(GetSubscriberInfo(identity, ANTITHEFT_SIM_CHARS), c.read);
        const std::u16string expected = std::u16string(c.identity).substr(0, ANTITHEFT_SIM_CHARS - 1);
        EXPECT_EQ(std::u16string(identity), c.read ? expected : u"");

        // Taken before the store, since a failed read has to keep the identity saved by the case
        // before.
        const std::u16string before = SavedAntiTheft().simId;
        StoreCurrentSimId(service);
        EXPECT_EQ(std::u16string(SavedAntiTheft().simId), c.read ? expected : before)
            << "nothing changes when no identity can be read";
    }
    WCHAR tiny[4] = {};
    ASSERT_EQ(zep::phone::SetSim(SimState::Ready, u"250019876543210"), S_OK);
    EXPECT_TRUE(GetSubscriberInfo(tiny, 4));
    // Four characters hold three digits and the terminator.
    EXPECT_EQ(std::u16string(tiny), u"250");
    EXPECT_FALSE(GetSubscriberInfo(nullptr, 4));
}

}  // namespace
}  // namespace zep::service::testing
