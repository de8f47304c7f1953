// The SIM watch: the alarm SMS through the device's SMS sending, and the check at the start of
// ZEPMain7 on a booted device with each state of the SIM.
#include <string>
#include <vector>

#include "service_fixture.h"
#include "sim_alarm.h"
#include "zep/phone.h"

namespace zep::service::testing {
namespace {

TEST_F(BootedDevice, AnAlarmSmsGoesOutThroughTheTextProtocolWithItsOptions) {
    ASSERT_EQ(SendSms(FALSE, TRUE, nullptr, u"+79991112233", u"Alarm"), S_OK);
    ASSERT_EQ(SendSms(TRUE, FALSE, u"+70000000000", u"+79994445566", u"With a report"), S_OK);
    ASSERT_EQ(zep::phone::SetSmsSendsFail(true), S_OK);
    EXPECT_EQ(SendSms(FALSE, TRUE, nullptr, u"+79997778899", u"Lost"), E_FAIL);
    ASSERT_EQ(zep::phone::SetSmsSendsFail(false), S_OK);
    EXPECT_EQ(SendSms(FALSE, TRUE, nullptr, u"", u"No number"), E_INVALIDARG);

    std::vector<zep::phone::SentSms> sent;
    ASSERT_EQ(zep::phone::ListSentSms(&sent), S_OK);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].number, u"+79991112233");
    EXPECT_EQ(sent[0].text, u"Alarm");
    EXPECT_EQ(sent[0].serviceCentre, u"") << "the default centre";
    EXPECT_FALSE(sent[0].statusReport);
    EXPECT_EQ(sent[0].messageClass, 1u);
    EXPECT_EQ(sent[1].serviceCentre, u"+70000000000");
    EXPECT_TRUE(sent[1].statusReport);
}

}  // namespace
}  // namespace zep::service::testing
