/*
 * Checks how the sender and text of an SMS become a verdict. The sender's address is first reduced
 * to a number, then number, address and text are judged against the black and white lists saved on
 * a temporary device. The fixture saves both lists before each of its tests, and its helper fills
 * the configuration by hand, so the verdict tests do not depend on the registry. Reading the
 * configuration from the registry is tested apart, from the defaults to the longest folder that
 * fits.
 */
#include <gtest/gtest.h>

#include "antispam_fixture.h"
#include "sms_filter.h"
#include "zep/fileapi.h"
#include "zep/winreg.h"

namespace {

using namespace antispam_test;

TEST(SmsFilter, ExtractSenderNumber) {
    // The number is what stands between the angle brackets, and a missing bracket on either side
    // is tolerated. The result is cut to 32 characters, so 40 digits give the first 32, and a null
    // address gives an empty number.
    struct {
        std::u16string address;
        std::u16string number;
    } cases[] = {
        {u"+79161234567", u"+79161234567"},
        {u"Mom <+79161234567>", u"+79161234567"},
        {u"Mom <+7916", u"+7916"},
        {u"12345>junk", u"12345"},
        {u"<>", u""},
        {u"", u""},
        {Repeat(u'1', 40), Repeat(u'1', 32)},
        {u"A <" + Repeat(u'2', 40) + u">", Repeat(u'2', 32)},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractSenderNumber(c.address.c_str()), c.number) << zep::WideToUtf8(c.address);
    EXPECT_EQ(ExtractSenderNumber(nullptr), u"");
}

class SmsVerdicts : public AntispamDevice {
protected:
    void SetUp() override {
        CSpamListStore black, white;
        black.SetFolder(LIST_FOLDER);
        white.SetFolder(LIST_FOLDER);
        ASSERT_EQ(black.Insert(Item(u"+79160000001", u"")), 0);
        ASSERT_EQ(black.Insert(Item(u"", u"casino")), 0);
        ASSERT_EQ(black.Insert(Item(u"5550009", u"")), 0);
        ASSERT_EQ(white.Insert(Item(u"5550001", u"")), 0);
        ASSERT_EQ(white.Insert(Item(u"5550009", u"")), 0);  // in both lists
        // The flag picks the file: true saves the black list, false the white one.
        ASSERT_EQ(SaveList(black, true), 0);
        ASSERT_EQ(SaveList(white, false), 0);
    }
    SmsVerdict Judge(const std::u16string& address, const std::u16string& text, DWORD flags,
                     const std::u16string& folder = LIST_FOLDER) {
        AntispamConfig config;
        config.folder = folder;
        config.flags = flags;
        return CSmsFilter::Judge(ExtractSenderNumber(address.c_str()), address.c_str(), text.c_str(), config);
    }
};

TEST_F(SmsVerdicts, ByListsAndTheSendersForm) {
    // The black list is asked first, by number and by text, then the white list, then the
    // address's form. The saved +79160000001 also matches when written as 89160000001. The
    // 40-digit bare address loses 8 digits in extraction, so number and address differ just as
    // they do for a named contact.
    struct {
        const char* name;
        std::u16string address;
        std::u16string text;
        DWORD flags;
        SmsVerdict verdict;
    } cases[] = {
        {"black-listed number", u"89160000001", u"hello", 1, SENDER_BLACK_LIST},
        {"black-listed text from a white-listed sender", u"5550001", u"new casino", 1, SENDER_BLACK_LIST},
        {"in both lists: black first", u"5550009", u"hello", 1, SENDER_BLACK_LIST},
        {"white-listed number", u"5550001", u"hello", 0, SENDER_WHITELIST},
        {"white-listed number behind a name", u"Bob <5550001>", u"hello", 0, SENDER_WHITELIST},
        {"bare unknown number", u"5550002", u"hello", 1, SENDER_UNKNOWN},
        {"contact, flags 1", u"Mom <5550002>", u"hello", 1, SENDER_WHITELIST},
        {"contact, flags 0", u"Mom <5550002>", u"hello", 0, SENDER_CONTACT},
        {"long bare address counts as a contact", Repeat(u'3', 40), u"hello", 0, SENDER_CONTACT},
        {"black-listed contact", u"Bank <+79160000001>", u"hello", 0, SENDER_BLACK_LIST},
    };
    for (const auto& c : cases) EXPECT_EQ(Judge(c.address, c.text, c.flags), c.verdict) << c.name;
}

TEST_F(SmsVerdicts, NoListsWithoutFolderOrReadableFile) {
    EXPECT_EQ(Judge(u"89160000001", u"casino", 0, u""), SENDER_UNKNOWN);
    EXPECT_EQ(Judge(u"Mom <89160000001>", u"casino", 0, u""), SENDER_CONTACT);
    // Three bytes are no readable list, so the black list counts as absent while the white list
    // beside it still works.
    WriteHostFile(BlackFile(), Bytes{1, 2, 3});
    EXPECT_EQ(Judge(u"89160000001", u"casino", 0), SENDER_UNKNOWN);
    EXPECT_EQ(Judge(u"5550001", u"casino", 0), SENDER_WHITELIST);
}

TEST_F(SmsVerdicts, ConfigurationFromTheRegistry) {
    // The key does not exist yet, so these are the defaults: no folder, flags 1, and an empty
    // folder that fits.
    AntispamConfig config = ReadAntispamConfig();
    EXPECT_EQ(config.folder, u"");
    EXPECT_EQ(config.flags, 1u);
    EXPECT_TRUE(config.folderFits);

    zep::UniqueKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, ANTISPAM_REGISTRY_KEY, 0, nullptr, REG_OPTION_VOLATILE, 0, nullptr,
                              key.put(), nullptr),
              ERROR_SUCCESS);
    // The limit is 127 characters: the backslash and 126 letters fit, one letter more does not.
    // The longer ones must be reported as not fitting too, rather than as a missing value.
    struct {
        std::u16string folder;
        bool fits;
    } folders[] = {{u"\\lists", true},
                   {u"\\" + Repeat(u'f', 126), true},
                   {u"\\" + Repeat(u'f', 127), false},
                   {u"\\" + Repeat(u'f', 258), false},
                   {u"\\" + Repeat(u'f', 400), false}};
    for (const auto& f : folders) {
        ASSERT_EQ(RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(f.folder.c_str()),
                                 static_cast<DWORD>((f.folder.size() + 1) * 2)),
                  ERROR_SUCCESS);
        config = ReadAntispamConfig();
        EXPECT_EQ(config.folderFits, f.fits) << f.folder.size();
        // The folder's content is checked only when it fits; for the others the flag is all that
        // is promised here.
        if (f.fits) {
            EXPECT_EQ(config.folder, f.folder);
        }
    }
    const DWORD zero = 0;
    ASSERT_EQ(RegSetValueExW(key.get(), ANTISPAM_FLAGS_VALUE, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(ReadAntispamConfig().flags, 0u);
}

}  // namespace
