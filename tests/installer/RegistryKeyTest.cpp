/*
 * Runs the registry wrapper against the real registry, so the tests need write access to
 * HKEY_LOCAL_MACHINE. The fixture deletes one test subtree before and after each test, which makes
 * an absent key the starting point. Two helpers call the registry API directly, to check the
 * wrapper's effects independently and to store a type the tests need. The wrapper answers 1 for
 * success or yes and 0 for failure or no.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "system/RegistryKey.h"

namespace {

const wchar_t* const Base = L"SOFTWARE\\KsvraTest\\Registry";

class RegistryKeyTest : public ::testing::Test {
protected:
    // Deleting before the test as well clears what an aborted run left behind.
    void SetUp() override { RegistryKey(Base).DeleteTree(); }
    void TearDown() override { RegistryKey(Base).DeleteTree(); }

    static bool RawExists(const wchar_t* path) {
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    static void RawSet(const wchar_t* path, const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size));
        RegCloseKey(key);
    }
};

TEST_F(RegistryKeyTest, OpenCreateAndExists) {
    RegistryKey key(Base);
    EXPECT_EQ(0, key.Exists());
    // Still 0 after Exists, so asking did not create the key.
    EXPECT_EQ(0, key.Open());
    EXPECT_EQ(1, key.Create());
    key.Close();
    EXPECT_EQ(1, key.Exists());
    // An empty path is refused and does not stand for the root key itself.
    EXPECT_EQ(0, RegistryKey(L"").Open());
    EXPECT_EQ(0, RegistryKey(L"").Create());

    RegistryKey readOnly(HKEY_LOCAL_MACHINE, Base);
    readOnly.SetAccessMask(KEY_READ);
    EXPECT_EQ(1, readOnly.Open());
    readOnly.Close();
}

TEST_F(RegistryKeyTest, WriteDwordCreatesAMissingKey) {
    std::wstring path = std::wstring(Base) + L"\\New\\Deeper";
    RegistryKey key(path.c_str());
    // SetUp removed Base too, so this single write has to create Base, New and Deeper.
    ASSERT_EQ(1, key.WriteDword(L"Start", 3));
    DWORD value = 0;
    EXPECT_EQ(1, key.ReadDword(L"Start", &value));
    EXPECT_EQ(3u, value);
    EXPECT_EQ(0, key.ReadDword(L"Missing", &value));
}

TEST_F(RegistryKeyTest, TypedReadsRefuseOtherTypes) {
    RegistryKey key(Base);
    ASSERT_EQ(1, key.WriteValue(L"Text", L"hello"));
    ASSERT_EQ(1, key.WriteValue(L"Path", L"%systemroot%\\x", REG_EXPAND_SZ));
    ASSERT_EQ(1, key.WriteDword(L"Number", 7));
    const BYTE bytes[] = {1, 2, 3};
    RawSet(Base, L"Bytes", REG_BINARY, bytes, sizeof bytes);

    WideString text;
    EXPECT_EQ(1, key.ReadString(L"Text", &text));
    EXPECT_STREQ(L"hello", text.c_str());
    EXPECT_EQ(0, key.ReadString(L"Path", &text));  // REG_EXPAND_SZ is not REG_SZ
    EXPECT_EQ(0, key.ReadString(L"Number", &text));
    DWORD number = 0;
    EXPECT_EQ(0, key.ReadDword(L"Text", &number));

    BYTE buffer[8] = {};
    DWORD size = sizeof buffer;
    EXPECT_EQ(1, key.ReadBinary(L"Bytes", buffer, &size));
    // The size goes in as the room in the buffer, 8, and comes out as the bytes stored, 3.
    EXPECT_EQ(3u, size);
    EXPECT_EQ(3, buffer[2]);
    // Set again because the read before left 3 in it.
    size = sizeof buffer;
    EXPECT_EQ(0, key.ReadBinary(L"Number", buffer, &size));

    DWORD type = 0;
    wchar_t raw[64];
    size = sizeof raw;
    EXPECT_EQ(1, key.ReadRaw(L"Path", raw, &size, &type));
    EXPECT_EQ(static_cast<DWORD>(REG_EXPAND_SZ), type);
    // The size is in bytes and counts the terminator: 14 characters and one zero make 15 * 2 = 30.
    EXPECT_EQ((wcslen(L"%systemroot%\\x") + 1) * 2, size);
    size = 4;
    EXPECT_EQ(0, key.ReadRaw(L"Path", raw, &size));  // does not fit
}

TEST_F(RegistryKeyTest, ReadStringHoldsAtMost260Bytes) {
    struct Case { size_t chars; int result; };  // characters before the terminator
    const Case cases[] = {{129, 1}, {130, 0}, {149, 0}};  // 260, 262 and 300 bytes
    RegistryKey key(Base);
    for (const Case& c : cases) {
        std::wstring value(c.chars, L'x');
        ASSERT_EQ(1, key.WriteValue(L"Long", value.c_str()));
        // The preset text shows that a refused read leaves the output alone and neither empties it
        // nor stores a shortened value.
        WideString text(L"unchanged");
        EXPECT_EQ(c.result, key.ReadString(L"Long", &text)) << c.chars;
        EXPECT_EQ(c.result ? value : std::wstring(L"unchanged"), text.str());
    }
}

TEST_F(RegistryKeyTest, DeleteValue) {
    RegistryKey key(Base);
    ASSERT_EQ(1, key.WriteDword(L"DeleteFlag", 1));
    EXPECT_EQ(1, key.DeleteValue(L"DeleteFlag"));
    // A value that is already gone counts as a failure here, whereas DeleteTree reports success
    // for a missing key.
    EXPECT_EQ(0, key.DeleteValue(L"DeleteFlag"));
    DWORD v;
    EXPECT_EQ(0, key.ReadDword(L"DeleteFlag", &v));
}

// RegDeleteKeyW refuses a key that still has subkeys, so a tree has to go from the bottom up. A
// with B below it tests the depth, and C beside A tests that siblings are found too.
TEST_F(RegistryKeyTest, DeleteTreeRemovesEveryLevel) {
    std::wstring a = std::wstring(Base) + L"\\Tree\\A";
    std::wstring b = a + L"\\B";
    std::wstring c = std::wstring(Base) + L"\\Tree\\C";
    ASSERT_EQ(1, RegistryKey(b.c_str()).WriteDword(L"v", 1));
    ASSERT_EQ(1, RegistryKey(c.c_str()).WriteValue(L"s", L"x"));
    std::wstring tree = std::wstring(Base) + L"\\Tree";
    EXPECT_EQ(1, RegistryKey(tree.c_str()).DeleteTree());
    EXPECT_FALSE(RawExists(b.c_str()));
    EXPECT_FALSE(RawExists(a.c_str()));
    EXPECT_FALSE(RawExists(tree.c_str()));
    // The deletion ends at the key it was given; the parent stays.
    EXPECT_TRUE(RawExists(Base));
    EXPECT_EQ(1, RegistryKey(tree.c_str()).DeleteTree());  // nothing left to delete
}

TEST_F(RegistryKeyTest, VolatileKeyAndOtherRoots) {
    std::wstring path = std::wstring(Base) + L"\\Volatile";
    RegistryKey key(path.c_str());
    ASSERT_EQ(1, key.CreateVolatile());
    key.Close();
    EXPECT_TRUE(RawExists(path.c_str()));

    // This key lies outside Base, where the fixture does not clean up, so the test deletes it
    // itself.
    RegistryKey user(HKEY_CURRENT_USER, L"", L"Software\\KsvraTest");
    ASSERT_EQ(1, user.WriteValue(L"v", L"1"));
    WideString v;
    EXPECT_EQ(1, user.ReadString(L"v", &v));
    EXPECT_EQ(1, user.DeleteTree());
    EXPECT_EQ(0, user.Exists());
}

}  // namespace
