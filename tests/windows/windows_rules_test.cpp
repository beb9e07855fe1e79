// windows_rules_test.cpp - the emulation's tables of Windows' rules, held against Windows' own calls.
//
// The emulated machine, teskhost's payload and the dry run take letter case,
// the order of names and code page 1252 from platform/WindowsNames.h and
// platform/Cp1252.h. Here each is compared, unit by unit, with what the
// system answers.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Cp1252.h"
#include "WindowsNames.h"
#include "windows/Owned.h"

namespace {

TEST(WindowsRules, UpperCaseTableIsTheSystemsForEveryUnit) {
    using Upcase = WCHAR(WINAPI*)(WCHAR);
    const auto upcase = reinterpret_cast<Upcase>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlUpcaseUnicodeChar")));
    ASSERT_NE(upcase, nullptr);
    int differences = 0;
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        WCHAR buffer[1] = {static_cast<WCHAR>(unit)};
        CharUpperBuffW(buffer, 1);
        const char16_t ours = platform::UpcaseUnit(static_cast<char16_t>(unit));
        if (ours != upcase(static_cast<WCHAR>(unit)) || ours != buffer[0]) {
            if (++differences <= 10) ADD_FAILURE() << std::hex << "U+" << unit << ": ours U+" << ours;
        }
    }
    EXPECT_EQ(differences, 0);
}

TEST(WindowsRules, Cp1252IsTheSystemsForEveryUnit) {
    int differences = 0;
    for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
        const WCHAR wide = static_cast<WCHAR>(unit);
        char narrow[8] = {};
        const int bytes = WideCharToMultiByte(1252, 0, &wide, 1, narrow, sizeof narrow, nullptr, nullptr);
        const char16_t text = static_cast<char16_t>(unit);
        if (platform::EncodeCp1252(&text, 1) != std::string(narrow, bytes > 0 ? bytes : 0)) {
            if (++differences <= 10) ADD_FAILURE() << std::hex << "U+" << unit;
        }
    }
    EXPECT_EQ(differences, 0);
}

// FindFirstFile lists a folder in the order ListsBefore gives.
TEST(WindowsRules, FoldersAreListedInTheOrderOfListsBefore) {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring folder = std::wstring(temp) + L"qlff-order-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::vector<std::u16string> names = {
        u"b1",     u"A1",      u"_x",     u"Z", u"[",      u"~",      u"\u00E4",     u"\u0131", u"i",  u"\u017F",
        u"\u00FF", u"\u0178x", u"\u00E9", u"1", u"\u03C9", u"\u03C2", u"\U0001F600", u"\uFB00", u"k.", u"\u212A"};
    for (const std::u16string& name : names) {
        const std::wstring path = folder + L"\\" + std::wstring(name.begin(), name.end());
        const platform::windows::UniqueFile file(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
    }
    std::vector<std::u16string> listed;
    WIN32_FIND_DATAW data;
    {
        const platform::windows::UniqueFind find(FindFirstFileW((folder + L"\\*").c_str(), &data));
        ASSERT_NE(find.get(), INVALID_HANDLE_VALUE);
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") listed.emplace_back(name.begin(), name.end());
        } while (FindNextFileW(find.get(), &data));
    }
    for (const std::u16string& name : listed) {
        const std::wstring path = folder + L"\\" + std::wstring(name.begin(), name.end());
        DeleteFileW(path.c_str());
    }
    RemoveDirectoryW(folder.c_str());

    std::vector<std::u16string> expected = listed;
    std::sort(expected.begin(), expected.end(), platform::ListsBefore);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(listed.size(), names.size());  // "k." is made as "k"; the Kelvin sign is another name
}

}  // namespace
