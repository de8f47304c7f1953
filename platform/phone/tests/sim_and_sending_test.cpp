// SMS sending into the outbox record, failing sends, and telephony's subscriber number for each
// state of the device's SIM, called as the SIM watch calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "zep/phone.h"
#include "zep/sms.h"
#include "zep/sync.h"
#include "zep/tapi.h"
#include "phone_tool.h"
#include "zep/testing/sync_child_process.h"
#include "zep/testing/temp_device.h"

namespace {

using zep::phone::SimState;

// As the alarm sender does: open, send UTF-16 text without its terminator, close.
HRESULT SendSms(bool statusReport, const std::u16string& number, const std::u16string& text) {
    SMS_HANDLE handle = 0;
    HRESULT hr = SmsOpen(SMS_MSGTYPE_TEXT, SMS_MODE_SEND, &handle, nullptr);
    // No handle was opened, so there is nothing to close.
    if (FAILED(hr)) return hr;
    SMS_ADDRESS destination{};
    destination.smsatAddressType = SMSAT_UNKNOWN;
    // The extra unit copies the terminator. The number and its terminator must fit in ptsAddress.
    std::memcpy(destination.ptsAddress, number.c_str(), (number.size() + 1) * sizeof(WCHAR));
    TEXT_PROVIDER_SPECIFIC_DATA provider{};
    provider.dwMessageOptions = statusReport ? PS_MESSAGE_OPTION_STATUSREPORT : PS_MESSAGE_OPTION_NONE;
    provider.psMessageClass = PS_MESSAGE_CLASS1;
    SMS_MESSAGE_ID id = 0;
    // The length is in bytes and leaves the terminator out: the nine characters of "Внимание!" are
    // sent as 18 bytes.
    hr = SmsSendMessage(handle, nullptr, &destination, nullptr, reinterpret_cast<const BYTE*>(text.data()),
                        static_cast<DWORD>(text.size() * sizeof(WCHAR)), reinterpret_cast<const BYTE*>(&provider),
                        sizeof(provider), SMSDE_OPTIMAL, SMS_OPTION_DELIVERY_NONE, &id);
    // Closes after a failed send too, and checks that separately so hr still holds the send's own
    // result.
    EXPECT_EQ(SmsClose(handle), S_OK);
    return hr;
}

TEST(SmsSendTest, SentMessagesReachTheOutboxAndAFailingDeviceRecordsNone) {
    zep::testing::TempDevice device;
    ASSERT_EQ(SendSms(false, u"+79161234567", u"Внимание!"), S_OK);
    // An empty text is a valid message of zero bytes; it also carries the status report option, to
    // tell the two records apart.
    ASSERT_EQ(SendSms(true, u"+1", u""), S_OK);
    // The switch belongs to the device and stays on until it is cleared, so it is turned off again
    // after the one failing send.
    ASSERT_EQ(zep::phone::SetSmsSendsFail(true), S_OK);
    EXPECT_EQ(SendSms(false, u"+2", u"lost"), E_FAIL);
    ASSERT_EQ(zep::phone::SetSmsSendsFail(false), S_OK);

    std::vector<zep::phone::SentSms> sent;
    ASSERT_EQ(zep::phone::ListSentSms(&sent), S_OK);
    // Three sends were tried and two recorded, in the order they were made.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].number, u"+79161234567");
    EXPECT_EQ(sent[0].text, u"Внимание!");
    EXPECT_FALSE(sent[0].statusReport);
    EXPECT_EQ(sent[0].messageClass, 1u);
    EXPECT_GT(sent[0].time, 0);
    EXPECT_EQ(sent[1].text, u"");
    EXPECT_TRUE(sent[1].statusReport);
}

TEST(SmsSendTest, WrongProtocolHandleAndArgumentsAreRefused) {
    zep::testing::TempDevice device;
    // Starts at a value other than zero so that the check below proves a refused open clears the
    // handle.
    SMS_HANDLE handle = 7;
    EXPECT_EQ(SmsOpen(u"Other Protocol", SMS_MODE_SEND, &handle, nullptr), E_INVALIDARG);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(SmsOpen(SMS_MSGTYPE_TEXT, SMS_MODE_RECEIVE, &handle, nullptr), E_INVALIDARG);
    ASSERT_EQ(SmsOpen(SMS_MSGTYPE_TEXT, SMS_MODE_SEND, &handle, nullptr), S_OK);
    SMS_ADDRESS empty{};
    SMS_ADDRESS to{};
    to.ptsAddress[0] = u'5';
    // Two of these bytes make one UTF-16 unit; all three leave half a unit over, which the second
    // send must refuse.
    const BYTE odd[3] = {1, 2, 3};
    // Each of these three sends has one thing wrong: an empty address, an odd length, no address
    // at all.
    EXPECT_EQ(SmsSendMessage(handle, nullptr, &empty, nullptr, odd, 2, nullptr, 0, SMSDE_OPTIMAL, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(SmsSendMessage(handle, nullptr, &to, nullptr, odd, 3, nullptr, 0, SMSDE_OPTIMAL, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(SmsSendMessage(handle, nullptr, nullptr, nullptr, odd, 2, nullptr, 0, SMSDE_OPTIMAL, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(SmsClose(handle), S_OK);
    EXPECT_EQ(SmsClose(handle), E_HANDLE);
    // Address and length are good here, so the closed handle is the only reason left for the
    // refusal.
    EXPECT_EQ(SmsSendMessage(handle, nullptr, &to, nullptr, odd, 2, nullptr, 0, SMSDE_OPTIMAL, 0, nullptr), E_HANDLE);
    std::vector<zep::phone::SentSms> sent;
    ASSERT_EQ(zep::phone::ListSentSms(&sent), S_OK);
    EXPECT_TRUE(sent.empty());
}

// The SIM watch's reading: the "Cellular Line" among the line devices, its general information
// read twice (the fixed part for the size, then all of it); nullopt when nothing was read.
std::optional<std::u16string> SubscriberNumber(int* calls = nullptr) {
    HLINEAPP app = 0;
    DWORD devices = 0, version = 0x00020000;
    LINEINITIALIZEEXPARAMS params{};
    // The library reads the caller's structure size from dwTotalSize, so it has to be set before
    // the call, here and in the structures below.
    params.dwTotalSize = sizeof(params);
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    if (lineInitializeEx(&app, nullptr, nullptr, u"test", &devices, &version, &params) != 0) return std::nullopt;
    EXPECT_NE(params.Handles.hEvent, nullptr);
    LONG found = -1;
    for (DWORD d = 0; d < devices; ++d) {
        DWORD api = 0;
        LINEEXTENSIONID ext{};
        if (lineNegotiateAPIVersion(app, d, 0x00020000, 0x00020000, &api, &ext) != 0) continue;
        // A first guess at the size; when the device reports that it needs more, the buffer grows
        // and the call is repeated.
        std::vector<BYTE> buffer(292);
        auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
        caps->dwTotalSize = static_cast<DWORD>(buffer.size());
        if (lineGetDevCaps(app, d, api, 0, caps) != 0) continue;
        if (caps->dwNeededSize > caps->dwTotalSize) {
            buffer.resize(caps->dwNeededSize);
            // Resizing may move the storage, so the pointer is taken again and the new size
            // written before the second call.
            caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
            caps->dwTotalSize = static_cast<DWORD>(buffer.size());
            if (lineGetDevCaps(app, d, api, 0, caps) != 0) continue;
        }
        // The offset counts from the start of the structure and the size is in bytes, hence the
        // division by two.
        std::u16string name(reinterpret_cast<const char16_t*>(buffer.data() + caps->dwLineNameOffset),
                            caps->dwLineNameSize / 2);
        // The reported size may include the terminator: "Cellular Line" takes 28 bytes, which is
        // 14 units, and dropping the last leaves the 13 that are compared.
        if (!name.empty() && name.back() == 0) name.pop_back();
        if (name == u"Cellular Line") found = static_cast<LONG>(d);
    }
    std::optional<std::u16string> number;
    HLINE line = 0;
    DWORD ext = 0;
    // found is still -1 when no line matched, and then nothing is opened and the result stays
    // nullopt.
    if (found >= 0 &&
        lineOpen(app, found, &line, 0x00020000, 0, 0, LINECALLPRIVILEGE_OWNER,
                 LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM, nullptr) == 0) {
        EXPECT_EQ(lineNegotiateExtVersion(app, found, 0x00020000, 0x00010000, 0x00010000, &ext), 0);
        LINEGENERALINFO bare{};
        bare.dwTotalSize = sizeof(bare);
        if (lineGetGeneralInfo(line, &bare) == 0) {
            // Counts successful readings only: one here for the fixed part, one more when the full
            // reading has a number.
            if (calls) ++*calls;
            // Sized by what the first reading asked for, so the number fits behind the fixed part.
            std::vector<BYTE> buffer(bare.dwNeededSize);
            auto* info = reinterpret_cast<LINEGENERALINFO*>(buffer.data());
            info->dwTotalSize = bare.dwNeededSize;
            // A reading that succeeds with a size of zero means no number, and gives nullopt
            // rather than an empty string.
            if (lineGetGeneralInfo(line, info) == 0 && info->dwSubscriberNumberSize > 0) {
                if (calls) ++*calls;
                std::u16string text(reinterpret_cast<const char16_t*>(buffer.data() + info->dwSubscriberNumberOffset),
                                    info->dwSubscriberNumberSize / 2);
                if (!text.empty() && text.back() == 0) text.pop_back();
                number = text;
            }
        }
        EXPECT_EQ(lineClose(line), 0);
    }
    // Reached whether or not a line was found, so repeated calls in one test leave no application
    // handle open.
    EXPECT_EQ(lineShutdown(app), 0);
    return number;
}

TEST(TelephonyTest, TheSubscriberNumberFollowsTheSim) {
    zep::testing::TempDevice device;
    EXPECT_EQ(SubscriberNumber(), std::nullopt);  // a new device has no SIM
    struct Case {
        SimState state;
        std::u16string identity;
        std::optional<std::u16string> expected;
    } const cases[] = {
        {SimState::Ready, u"250991234567890", u"250991234567890"},
        {SimState::NotReady, u"", std::nullopt},
        {SimState::Absent, u"", std::nullopt},
        {SimState::Ready, u"250990000000001", u"250990000000001"},
    };
    // The states follow one another on the same device, so the last case also shows that a new SIM
    // replaces the first one's number.
    for (const auto& c : cases) {
        ASSERT_EQ(zep::phone::SetSim(c.state, c.identity), S_OK);
        int calls = 0;
        EXPECT_EQ(SubscriberNumber(&calls), c.expected);
        // Without a readable SIM even the first, fixed-size reading must fail, so the count is 0
        // and not 1.
        EXPECT_EQ(calls, c.expected ? 2 : 0);
    }
    // A ready SIM must have an identity; the empty one is accepted above only for the other
    // states.
    EXPECT_EQ(zep::phone::SetSim(SimState::Ready, u""), E_INVALIDARG);
}

TEST(TelephonyTest, HandlesVersionsAndSizesAreChecked) {
    zep::testing::TempDevice device;
    HLINEAPP app = 0;
    DWORD devices = 0, version = 0x00020000;
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof(params);
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    ASSERT_EQ(lineInitializeEx(&app, nullptr, nullptr, nullptr, &devices, &version, &params), 0);
    EXPECT_EQ(devices, 1u);
    DWORD api = 0;
    LINEEXTENSIONID ext{};
    // The high word is the major version. A range from 3.0 to 3.1 leaves out the 2.0 on offer,
    // while 1.4 to 3.0 in the next call contains it and settles on 2.0.
    EXPECT_EQ(lineNegotiateAPIVersion(app, 0, 0x00030000, 0x00030001, &api, &ext), LINEERR_INCOMPATIBLEAPIVERSION);
    EXPECT_EQ(lineNegotiateAPIVersion(app, 0, 0x00010004, 0x00030000, &api, &ext), 0);
    EXPECT_EQ(api, 0x00020000u);
    // Device ids start at 0, so with one device the id 1 is already past the end.
    EXPECT_EQ(lineNegotiateAPIVersion(app, 1, 0x00020000, 0x00020000, &api, &ext), LINEERR_BADDEVICEID);
    EXPECT_EQ(lineNegotiateAPIVersion(app + 100, 0, 0x00020000, 0x00020000, &api, &ext), LINEERR_INVALAPPHANDLE);
    // Capabilities too small for the line name: the fixed part filled, the size needed told.
    LINEDEVCAPS caps{};
    caps.dwTotalSize = sizeof(caps);
    ASSERT_EQ(lineGetDevCaps(app, 0, 0x00020000, 0, &caps), 0);
    // sizeof counts the literal's terminator, so the name adds 28 bytes to the fixed part.
    EXPECT_EQ(caps.dwNeededSize, sizeof(caps) + sizeof(u"Cellular Line"));
    EXPECT_EQ(caps.dwUsedSize, sizeof(caps));
    EXPECT_EQ(caps.dwLineNameSize, 0u);
    // One byte less than the fixed part is an error, unlike the call above, which succeeded with
    // only the name left out.
    caps.dwTotalSize = sizeof(caps) - 1;
    EXPECT_EQ(lineGetDevCaps(app, 0, 0x00020000, 0, &caps), LINEERR_STRUCTURETOOSMALL);
    HLINE line = 0;
    ASSERT_EQ(lineOpen(app, 0, &line, 0x00020000, 0, 0, LINECALLPRIVILEGE_OWNER, 0x14, nullptr), 0);
    DWORD extVersion = 0;
    // The extension version is checked apart from the API version: 2.0 is refused here, while
    // SubscriberNumber gets 1.0 accepted.
    EXPECT_EQ(lineNegotiateExtVersion(app, 0, 0x00020000, 0x00020000, 0x00020000, &extVersion),
              LINEERR_INCOMPATIBLEEXTVERSION);
    // The line closes with its application.
    ASSERT_EQ(lineShutdown(app), 0);
    LINEGENERALINFO info{};
    info.dwTotalSize = sizeof(info);
    // The line was never closed by hand, so these errors come from the shutdown, and a second
    // shutdown finds its handle gone too.
    EXPECT_EQ(lineGetGeneralInfo(line, &info), LINEERR_INVALLINEHANDLE);
    EXPECT_EQ(lineClose(line), LINEERR_INVALLINEHANDLE);
    EXPECT_EQ(lineShutdown(app), LINEERR_INVALAPPHANDLE);
}

TEST(PhoneToolTest, SimOutboxAndFailingSendsFromTheCommandLine) {
    zep::testing::TempDevice device;
    auto tool = [&](std::vector<std::string> args, int status = 0) {
        return zep::testing::RunPhoneTool(device, std::move(args), status);
    };
    ASSERT_EQ(zep::phone::SetSmsSendsFail(false), S_OK);  // lays out the device's hidden folder
    EXPECT_EQ(tool({"sim"}), "no SIM\n");
    EXPECT_EQ(tool({"sim", "insert", "250991234567890"}), "SIM 250991234567890\n");
    // The tool changed the SIM in a process of its own; this process must see the new state at its
    // next reading.
    EXPECT_EQ(SubscriberNumber(), u"250991234567890");
    EXPECT_EQ(tool({"sim", "not-ready"}), "SIM not yet readable\n");
    EXPECT_EQ(SubscriberNumber(), std::nullopt);
    EXPECT_EQ(tool({"sim", "remove"}), "no SIM\n");
    // An unknown action is refused with status 2.
    tool({"sim", "swap"}, 2);

    EXPECT_EQ(tool({"sms-fail", "on"}), "SMS sends fail\n");
    // The switch set by the tool governs sends made from this process.
    EXPECT_EQ(SendSms(false, u"+1", u"first"), E_FAIL);
    EXPECT_EQ(tool({"sms-fail", "off"}), "SMS sends succeed\n");
    EXPECT_EQ(SendSms(false, u"+2", u"second"), S_OK);
    std::string outbox = tool({"outbox"});
    // The search starts at the tab before the number, so whatever precedes it in the row is not
    // compared.
    EXPECT_NE(outbox.find("\t+2\tsecond\n"), std::string::npos) << outbox;
    // The failed send must leave no trace in the listing, even after sending works again.
    EXPECT_EQ(outbox.find("first"), std::string::npos) << outbox;
}

}  // namespace
