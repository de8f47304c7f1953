// The registry within one process: values of every type, names without case, the Win32 results
// of the error paths, enumeration, deletes, volatile keys and the store's file modes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "zep/testing/temp_device.h"
#include "zep/winreg.h"

namespace {

using zep::UniqueKey;

// Copies size bytes, not elements, so that stored and expected data can be compared as plain
// vectors.
std::vector<BYTE> Bytes(const void* data, std::size_t size) {
    auto* p = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(p, p + size);
}

// Adds the terminator that a REG_SZ's size counts, so u"x" becomes 4 bytes.
std::vector<BYTE> WideBytes(std::u16string_view text) {
    std::u16string terminated(text);
    terminated.push_back(0);
    return Bytes(terminated.data(), terminated.size() * sizeof(WCHAR));
}

// Fixture with a fresh device for each test, so that no test sees another's keys. Its helpers
// cover the usual calls; tests call the API directly where the exact arguments or a failure
// matter.
class RegistryTest : public ::testing::Test {
protected:
    // Creates the key or opens an existing one and hands the caller the handle's ownership. A
    // caller that drops the result closes the handle at once, but the key stays in the registry.
    UniqueKey Create(HKEY base, LPCWSTR path, DWORD options = REG_OPTION_NON_VOLATILE,
                     DWORD* disposition = nullptr) {
        UniqueKey key;
        EXPECT_EQ(RegCreateKeyExW(base, path, 0, nullptr, options, 0, nullptr, key.put(), disposition),
                  ERROR_SUCCESS);
        return key;
    }
    // Returns the result code unchecked, so that tests can expect failures through it as well. The
    // size passed on is in bytes, and an empty vector stores a value of size 0.
    LONG Set(HKEY key, LPCWSTR name, DWORD type, const std::vector<BYTE>& data) {
        return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
    }
    // Asks twice: first with no buffer, to learn the size, then with a buffer of exactly that
    // size. A missing value fails the EXPECTs, so this suits values that must exist.
    std::vector<BYTE> Get(HKEY key, LPCWSTR name, DWORD* type = nullptr) {
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, nullptr, &size), ERROR_SUCCESS);
        std::vector<BYTE> data(size);
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, data.data(), &size), ERROR_SUCCESS);
        return data;
    }
    std::vector<std::u16string> SubkeyNames(HKEY key) {
        std::vector<std::u16string> names;
        for (DWORD i = 0;; ++i) {
            // Room for the longest name allowed, 255 characters, and its terminator. The size is
            // set anew on each pass because the call replaces it with the length found.
            WCHAR name[256];
            DWORD size = 256;
            LONG rc = RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS) break;
            EXPECT_EQ(rc, ERROR_SUCCESS);
            // EXPECT does not leave the loop, so without this break a lasting error would repeat
            // without end.
            if (rc != ERROR_SUCCESS) break;
            names.emplace_back(name, size);
        }
        return names;
    }

    zep::testing::TempDevice device_;
};

TEST_F(RegistryTest, EveryTypeComesBackAsStoredWithItsType) {
    const DWORD flags = 0x12345678;
    // Zeros at the start and the end show that binary data is not cut as a string would be.
    const BYTE binary[] = {0, 1, 2, 0xFF, 0};
    // The length is given because the text has zeros inside it: "one" and "two" with a terminator
    // each, and one more to end the list, make 9 characters.
    std::u16string multi(u"one\0two\0\0", 9);
    struct Case {
        LPCWSTR name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {nullptr, REG_SZ, WideBytes(u"\\Program Files\\ZEP")},  // the default value
        {u"Flags", REG_DWORD, Bytes(&flags, sizeof(flags))},
        {u"Path", REG_EXPAND_SZ, WideBytes(u"%windir%\\x")},
        {u"List", REG_MULTI_SZ, Bytes(multi.data(), multi.size() * sizeof(WCHAR))},
        {u"Blob", REG_BINARY, Bytes(binary, sizeof(binary))},
        {u"Empty", REG_BINARY, {}},
        {u"Unterminated", REG_SZ, Bytes(u"ab", 4)},  // kept exactly as given
    };
    UniqueKey key = Create(HKEY_CURRENT_USER, u"Software\\Tervandel Lab\\Tervandel AV\\5.5\\Antispam");
    // All values are stored before the first is read back, so one that overwrote another would be
    // noticed.
    for (const auto& c : cases) ASSERT_EQ(Set(key.get(), c.name, c.type, c.data), ERROR_SUCCESS);
    for (const auto& c : cases) {
        DWORD type = 0;
        EXPECT_EQ(Get(key.get(), c.name, &type), c.data) << (c.name ? "named" : "default");
        EXPECT_EQ(type, c.type);
    }
    // "" is the default value too.
    EXPECT_EQ(Get(key.get(), u""), cases[0].data);
}

TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheCaseGiven) {
    DWORD disposition = 0;
    // A leading backslash in a path makes no difference: this and the next create name the same
    // key.
    UniqueKey created = Create(HKEY_LOCAL_MACHINE, u"\\COMM\\QrtVNet", 0, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    UniqueKey again = Create(HKEY_LOCAL_MACHINE, u"comm\\QRTVNET", 0, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    DWORD one = 1, two = 2;
    ASSERT_EQ(RegSetValueExW(created.get(), u"NoDeviceCreate", 0, REG_DWORD,
                             reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    // Written through the second handle under another case, this must replace the first value and
    // not add one; the first handle then reads 2.
    ASSERT_EQ(RegSetValueExW(again.get(), u"NODEVICECREATE", 0, REG_DWORD,
                             reinterpret_cast<BYTE*>(&two), 4), ERROR_SUCCESS);
    EXPECT_EQ(Get(created.get(), u"nodevicecreate"), Bytes(&two, 4));

    WCHAR name[64];
    DWORD size = 64;
    // The replaced value still carries the name it was created with.
    ASSERT_EQ(RegEnumValueW(again.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, size), u"NoDeviceCreate");
    UniqueKey comm;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"COMM", 0, 0, comm.put()), ERROR_SUCCESS);
    // Exactly one subkey, in its first spelling: the second create added nothing.
    EXPECT_EQ(SubkeyNames(comm.get()), std::vector<std::u16string>{u"QrtVNet"});
}

TEST_F(RegistryTest, HivesAreSeparate) {
    UniqueKey user = Create(HKEY_CURRENT_USER, u"Software\\Same");
    UniqueKey key;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Same", 0, 0, key.put()), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Software\\Same", 0, 0, key.put()), ERROR_FILE_NOT_FOUND);
    // Backslashes at both ends of the path are accepted, and the case does not matter.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"\\SOFTWARE\\same\\", 0, 0, key.put()), ERROR_SUCCESS);
}

TEST_F(RegistryTest, QueryResultsFollowWin32) {
    UniqueKey key = Create(HKEY_CURRENT_USER, u"ControlPanel\\Sounds\\RingTone0");
    // 11 characters and the terminator, so 24 bytes; the sizes below are compared with this.
    std::vector<BYTE> script = WideBytes(u"c:\\ring.wav");
    ASSERT_EQ(Set(key.get(), u"Script", REG_SZ, script), ERROR_SUCCESS);

    // The size alone, with and without the type.
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(key.get(), u"Script", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, script.size());
    // With neither buffer nor size the call just tells whether the value exists.
    EXPECT_EQ(RegQueryValueExW(key.get(), u"Script", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);

    // A small buffer: 234 with the size needed, and the buffer left alone.
    BYTE small[4] = {9, 9, 9, 9};
    size = sizeof(small);
    // Cleared first, so that the error code read below must come from this query.
    SetLastError(0);
    EXPECT_EQ(RegQueryValueExW(key.get(), u"Script", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, script.size());
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(small[0], 9);

    // A buffer of 768 bytes as the alert reads it.
    BYTE big[768];
    // On input the size is the buffer's capacity and on output the value's size, so it has to be
    // set again before each call that passes a buffer.
    size = sizeof(big);
    EXPECT_EQ(RegQueryValueExW(key.get(), u"Script", nullptr, &type, big, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, script.size());
    EXPECT_EQ(std::memcmp(big, script.data(), size), 0);

    EXPECT_EQ(RegQueryValueExW(key.get(), u"Missing", nullptr, &type, big, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A buffer without a size is refused, as its capacity is unknown, whereas leaving out both was
    // accepted above.
    EXPECT_EQ(RegQueryValueExW(key.get(), u"Script", nullptr, &type, big, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, BadHandlesAndArgumentsFail) {
    UniqueKey key = Create(HKEY_CURRENT_USER, u"Software\\A");
    // A plain HKEY, since a UniqueKey would own the handle that this test closes by hand and goes
    // on using.
    HKEY closed = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\A", 0, 0, &closed), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    DWORD size = 0;
    HKEY out = nullptr;
    // The calls run while the array is being initialised, in the order written, and their results
    // are kept in rc; the loop below just compares. The first entries therefore use a handle that
    // is already closed. The 256-character name is one over the limit, and closing a hive succeeds
    // although hives are not opened.
    struct Case {
        const char* what;
        LONG rc;
        LONG expected;
    } cases[] = {
        {"closed twice", RegCloseKey(closed), ERROR_INVALID_HANDLE},
        {"query on closed", RegQueryValueExW(closed, nullptr, nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE},
        {"open below NULL", RegOpenKeyExW(nullptr, u"x", 0, 0, &out), ERROR_INVALID_HANDLE},
        {"forged handle", RegSetValueExW(reinterpret_cast<HKEY>(0x1234), u"v", 0, REG_SZ, nullptr, 0), ERROR_INVALID_HANDLE},
        {"no result slot", RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, 0, nullptr), ERROR_INVALID_PARAMETER},
        {"data NULL with a size", RegSetValueExW(key.get(), u"v", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER},
        {"missing key", RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\B\\C", 0, 0, &out), ERROR_FILE_NOT_FOUND},
        {"missing value delete", RegDeleteValueW(key.get(), u"none"), ERROR_FILE_NOT_FOUND},
        {"missing key delete", RegDeleteKeyW(key.get(), u"none"), ERROR_FILE_NOT_FOUND},
        {"empty key delete", RegDeleteKeyW(key.get(), u""), ERROR_INVALID_PARAMETER},
        {"name over 255", RegCreateKeyExW(key.get(), std::u16string(256, u'k').c_str(), 0, nullptr, 0, 0, nullptr, &out, nullptr), ERROR_INVALID_PARAMETER},
        {"hive close", RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rc, c.expected) << c.what;
    // None of the failed calls stored anything in the result slot.
    EXPECT_EQ(out, nullptr);
    // 255 characters is the longest name accepted, the other side of the limit tested above.
    UniqueKey longest = Create(key.get(), std::u16string(255, u'k').c_str());
    EXPECT_TRUE(longest);
}

TEST_F(RegistryTest, AHandleOnADeletedKeyGives1018) {
    UniqueKey parent = Create(HKEY_CLASSES_ROOT, u"CLSID\\{37E1D2D0-8B09-4fdd-A1A4-FEFE61606366}");
    // Opened through the parent's handle, so both the deleted key and its subkey have an open
    // handle when the delete comes.
    UniqueKey inproc = Create(parent.get(), u"InprocServer32");
    ASSERT_EQ(Set(inproc.get(), nullptr, REG_SZ, WideBytes(u"\\Windows\\antispam.dll")), ERROR_SUCCESS);
    // Deleting the class key takes its subkey and values along.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"clsid\\{37E1D2D0-8B09-4FDD-A1A4-FEFE61606366}"), ERROR_SUCCESS);

    DWORD size = 0;
    HKEY out = nullptr;
    WCHAR name[16];
    DWORD nameSize = 16;
    // Query, set, create, enumeration and open must all notice that the key behind the handle is
    // gone. Some go through the parent's handle and some through the subkey's, as the delete took
    // both.
    EXPECT_EQ(RegQueryValueExW(inproc.get(), nullptr, nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(GetLastError(), ERROR_KEY_DELETED);
    EXPECT_EQ(Set(inproc.get(), u"v", REG_SZ, WideBytes(u"x")), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyExW(parent.get(), u"again", 0, nullptr, 0, 0, nullptr, &out, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyExW(parent.get(), 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumValueW(inproc.get(), 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    // A null path means the key itself, so even opening it again through its own handle fails.
    EXPECT_EQ(RegOpenKeyExW(parent.get(), nullptr, 0, 0, &out), ERROR_KEY_DELETED);

    // A key made again under the same name is a new key; the old handles stay dead.
    UniqueKey remade = Create(HKEY_CLASSES_ROOT, u"CLSID\\{37E1D2D0-8B09-4fdd-A1A4-FEFE61606366}\\InprocServer32");
    // The new key does not inherit the old default value, so the query finds no value. The old
    // handle still reports a deleted key, which shows that a handle is tied to one key and not to
    // its path.
    EXPECT_EQ(RegQueryValueExW(remade.get(), nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(inproc.get(), nullptr, nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    // A lone backslash names the hive itself, which cannot be deleted.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"\\"), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, EnumerationListsKeysByNameAndValuesInCreationOrder) {
    UniqueKey root = Create(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Inbox\\Svc\\SMS\\Rules");
    // Made out of order on purpose, so that the sorted result cannot come from the order of
    // creation. The handles are closed at once, while the keys stay.
    for (LPCWSTR sub : {u"beta", u"Alpha", u"gamma"}) Create(root.get(), sub);
    EXPECT_EQ(SubkeyNames(root.get()), (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));

    DWORD one = 1;
    // By name the order would be "A", "b" and then the braced one, so the list expected below can
    // only be the order of creation.
    for (LPCWSTR value : {u"{37E1D2D0-8B09-4fdd-A1A4-FEFE61606366}", u"b", u"A"})
        ASSERT_EQ(RegSetValueExW(root.get(), value, 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    // Replacing a value keeps its place.
    ASSERT_EQ(RegSetValueExW(root.get(), u"B", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    std::vector<std::u16string> values;
    for (DWORD i = 0;; ++i) {
        WCHAR name[64];
        // Both sizes are input and output, so they start afresh for each value.
        DWORD nameSize = 64, type = 0, data = 0, dataSize = 4;
        LONG rc = RegEnumValueW(root.get(), i, name, &nameSize, nullptr, &type,
                                reinterpret_cast<BYTE*>(&data), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(type, REG_DWORD);
        EXPECT_EQ(data, 1u);
        values.emplace_back(name, nameSize);
    }
    // Writing "B" replaced "b" in place: still three values, with the old spelling in the old
    // position.
    EXPECT_EQ(values, (std::vector<std::u16string>{u"{37E1D2D0-8B09-4fdd-A1A4-FEFE61606366}", u"b", u"A"}));

    // A name buffer too small: 234 and the size needed with the terminator.
    WCHAR name[4];
    DWORD nameSize = 4;
    EXPECT_EQ(RegEnumKeyExW(root.get(), 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // "Alpha" comes first: 5 characters and the terminator.
    EXPECT_EQ(nameSize, 6u);
    // Set back to the real capacity, because the failed call has just put 6 there.
    nameSize = 4;
    EXPECT_EQ(RegEnumValueW(root.get(), 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // The braced name has 38 characters, and the terminator makes 39.
    EXPECT_EQ(nameSize, 39u);
    // A data buffer too small.
    BYTE data[2];
    DWORD dataSize = 2;
    // Index 1 is "b", which fits the name buffer, so here it is the data that fails: a DWORD needs
    // 4 bytes and 2 are offered.
    nameSize = 4;
    EXPECT_EQ(RegEnumValueW(root.get(), 1, name, &nameSize, nullptr, nullptr, data, &dataSize), ERROR_MORE_DATA);
    EXPECT_EQ(dataSize, 4u);
}

TEST_F(RegistryTest, VolatileKeysGoAtBootWithTheirValues) {
    const char16_t* antispam = u"Software\\Tervandel Lab\\Tervandel AV\\5.5\\Antispam";
    UniqueKey lasting = Create(HKEY_CURRENT_USER, u"Software\\Tervandel Lab\\Tervandel AV\\5.5");
    // The lasting parent gets a value of its own, which must outlive the drop of the volatile key
    // below it.
    ASSERT_EQ(Set(lasting.get(), u"Keep", REG_SZ, WideBytes(u"yes")), ERROR_SUCCESS);
    UniqueKey key = Create(HKEY_CURRENT_USER, antispam, REG_OPTION_VOLATILE);
    ASSERT_EQ(Set(key.get(), u"Flags", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    UniqueKey below = Create(key.get(), u"Below", REG_OPTION_VOLATILE);

    // Nothing lasting may hang below a key that goes at boot.
    HKEY out = nullptr;
    EXPECT_EQ(RegCreateKeyExW(key.get(), u"Lasting", 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr, &out, nullptr),
              ERROR_CHILD_MUST_BE_VOLATILE);
    // An existing key keeps its options when it is opened through a create.
    DWORD disposition = 0;
    // Asking for a lasting key here is not refused, but it does not make the key lasting either:
    // after the drop below it is gone.
    UniqueKey reopened = Create(HKEY_CURRENT_USER, antispam, REG_OPTION_NON_VOLATILE, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    // Keys made on the way to a volatile key last; below a volatile key everything is volatile.
    UniqueKey fresh = Create(HKEY_LOCAL_MACHINE, u"Fresh\\Path\\Vol", REG_OPTION_VOLATILE);
    UniqueKey deeper = Create(fresh.get(), u"a\\b", REG_OPTION_VOLATILE);
    // The refusal also holds where the path has more than one new level.
    EXPECT_EQ(RegCreateKeyExW(fresh.get(), u"c\\d", 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr, &out, nullptr),
              ERROR_CHILD_MUST_BE_VOLATILE);

    // Does within this process what the device's boot does, while the handles from above are still
    // open.
    ASSERT_EQ(zep::DropVolatileRegistryKeys(), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Fresh\\Path\\Vol", 0, 0, &out), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Fresh\\Path", 0, 0, &out), ERROR_SUCCESS);
    RegCloseKey(out);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, antispam, 0, 0, &out), ERROR_FILE_NOT_FOUND);
    DWORD size = 0;
    // Handles on dropped keys behave like those on deleted ones, for the volatile key and for the
    // one below it.
    EXPECT_EQ(RegQueryValueExW(key.get(), u"Flags", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueExW(below.get(), nullptr, nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(Get(lasting.get(), u"Keep"), WideBytes(u"yes"));
    // It is there again after the next create, as the service's Apply does it.
    UniqueKey again = Create(HKEY_CURRENT_USER, antispam, REG_OPTION_VOLATILE, &disposition);
    // Created and not opened, so nothing of the dropped key was left under its name.
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
}

TEST_F(RegistryTest, TheStoreBelongsToTheUserAlone) {
    UniqueKey key = Create(HKEY_LOCAL_MACHINE, u"Software\\Modes");
    // A value is written first, so that the store's files are there to be checked.
    ASSERT_EQ(Set(key.get(), u"v", REG_SZ, WideBytes(u"x")), ERROR_SUCCESS);
    struct stat st {};
    ASSERT_EQ(::stat(device_.Host(".zep").c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type. 0700 gives the owner full access
    // and others none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The files beside the database are checked too, since the main file's mode says nothing about
    // theirs.
    for (const char* file : {".zep/registry.db", ".zep/registry.db-wal", ".zep/registry.db-shm"}) {
        ASSERT_EQ(::stat(device_.Host(file).c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
}

TEST_F(RegistryTest, EachDeviceHasItsOwnRegistry) {
    UniqueKey key = Create(HKEY_LOCAL_MACHINE, u"Software\\First");
    {
        // Creating a second device makes it the current one for this process, so the lookups in
        // this block go to its empty registry.
        zep::testing::TempDevice other;
        HKEY out = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\First", 0, 0, &out), ERROR_FILE_NOT_FOUND);
        // A key of another device is no key here.
        DWORD size = 0;
        // The handle is unknown while the other device is current, which differs from
        // ERROR_KEY_DELETED: its key still exists on its own device.
        EXPECT_EQ(RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    }
    // Makes the first device current again for the checks that follow.
    zep::SetDeviceRoot(device_.Root());
    HKEY out = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\First", 0, 0, &out), ERROR_SUCCESS);
    RegCloseKey(out);
    DWORD size = 0;
    // The handle works again now. The error is about the default value, which was never set, and
    // not about the handle.
    EXPECT_EQ(RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, AForkedChildUsesTheStoreOfItsOwn) {
    UniqueKey key = Create(HKEY_LOCAL_MACHINE, u"Software\\Forked");
    ASSERT_EQ(Set(key.get(), u"v", REG_SZ, WideBytes(u"parent")), ERROR_SUCCESS);
    EXPECT_EQ(Get(key.get(), u"v"), WideBytes(u"parent"));  // now in this process's cache
    // The child starts with a copy of this process's memory, including the open handle and
    // whatever has been cached.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The parent's connection stays the parent's; the child's handles still work.
        std::vector<BYTE> data = WideBytes(u"child");
        // Calls the API without the fixture's checks, because a gtest failure recorded in the
        // child would not reach the parent; the exit code carries the result. _exit also skips
        // destructors, so the child does not tear down the device that the parent still uses.
        LONG rc = RegSetValueExW(key.get(), u"v", 0, REG_SZ, data.data(), static_cast<DWORD>(data.size()));
        ::_exit(rc == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    // Waiting makes sure that the child's write is finished before the parent reads again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended by exiting and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent read "parent" before the fork, so this shows that its cached copy gives way to
    // the child's write.
    EXPECT_EQ(Get(key.get(), u"v"), WideBytes(u"child"));
}

}  // namespace
