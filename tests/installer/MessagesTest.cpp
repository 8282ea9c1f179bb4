/*
 * Checks the installer's message tables together with the two lookups over them. LanguageIndex
 * turns a language code into a column, and SelectMessage picks one text of a row from the same
 * kind of code. The first tests compare those results with direct indexing of the table, and the
 * last one walks every cell for null texts, line endings and length. The tests share no changing
 * state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cwchar>

#include "flow/Messages.h"

namespace {

TEST(Messages, LanguageIndexComparesCodesIgnoringCase) {
    struct Case { const wchar_t* code; int column; };
    // An unknown, empty or null code falls back to column 0. "fra" does so too, which shows that
    // the whole code is compared and not just its first two letters.
    const Case cases[] = {
        {L"en", 0}, {L"fr", 1}, {L"it", 2}, {L"de", 3}, {L"es", 4}, {L"ja", 5},
        {L"FR", 1}, {L"Ja", 5}, {L"xx", 0}, {L"", 0},   {nullptr, 0}, {L"fra", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.column, LanguageIndex(c.code)) << (c.code ? c.code : L"(none)");
}

TEST(Messages, InstallErrorsComeInJapaneseOrEnglishOnly) {
    struct Case { int row; const wchar_t* code; int column; };
    const Case cases[] = {
        {MsgUpdateFailedOnDevice, L"FR", LangEn},
        {MsgUnknownInfType, L"JA", LangJa},
        {MsgUnknownInfType, L"de", LangEn},
        {MsgNoDevicesFound, L"ja", LangJa},
        {MsgInstallError, nullptr, LangEn},
    };
    for (const Case& c : cases) {
        // Wide string pointers are compared by address here, so SelectMessage has to return the
        // table's own entry; an equal text held elsewhere would fail.
        EXPECT_EQ(InstallerMessages[c.row][c.column], SelectMessage(InstallerMessages[c.row], c.code))
            << c.row;
    }
    EXPECT_STREQ(L"Unknown INF file type -- installation will not continue.",
                 SelectMessage(InstallerMessages[MsgUnknownInfType], L"fr"));
    // Row 8 holds English in every column, so the Japanese install error is English too.
    EXPECT_STREQ(L"An error occurred during the ShellExecute command.",
                 SelectMessage(InstallerMessages[MsgShellExecuteFailed], L"ja"));
}

TEST(Messages, StatusTextsReachEveryColumn) {
    EXPECT_STREQ(L"The OS is not supported.\r\n",
                 InstallerMessages[MsgOsNotSupported][LanguageIndex(L"it")]);
    EXPECT_STREQ(L"There is not enough disk space to install this component.\r\n",
                 InstallerMessages[MsgNotEnoughDiskSpace][LanguageIndex(L"xx")]);
    EXPECT_STREQ(L"Das Betriebssystem wird nicht unterstützt\r\n",
                 InstallerMessages[MsgOsNotSupported][LanguageIndex(L"de")]);
}

TEST(Messages, TableShape) {
    for (int row = 0; row < InstallerMessageCount; ++row) {
        for (int col = 0; col < LanguageCount; ++col) {
            const wchar_t* text = InstallerMessages[row][col];
            ASSERT_NE(nullptr, text);
            size_t n = wcslen(text);
            // Stops the test before text[n - 2] could reach in front of a shorter text.
            ASSERT_GT(n, 2u);
            bool crlf = text[n - 2] == L'\r' && text[n - 1] == L'\n';
            // Rows 1 to 3 must end in CR LF and the others must not.
            EXPECT_EQ(row >= 1 && row <= 3, crlf) << row << "," << col;
        }
        // The Italian column repeats the English text in every row but row 7.
        EXPECT_EQ(row != MsgUpdateFailedOnDevice,
                  wcscmp(InstallerMessages[row][LangEn], InstallerMessages[row][LangIt]) == 0)
            << row;
    }
    // The longest install error and its terminator fit the host's 192-character buffer.
    size_t longest = 0;
    for (int row : {0, 4, 5, 6, 7, 8}) {
        for (int col : {LangEn, LangJa}) longest = std::max(longest, wcslen(InstallerMessages[row][col]));
    }
    EXPECT_LE(longest + 1, 192u);
    EXPECT_STREQ(L"Provider installed successfully.", ProviderMessages[2]);
}

}  // namespace
