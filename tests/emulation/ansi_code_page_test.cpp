// ansi_code_page_test.cpp - the emulated machine's ANSI code page, which the thread's conversions use.
#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "Platform.h"
#include "TestMachine.h"

namespace {

std::string InThreadCodePage(const std::u16string& text) {
    char out[64] = {};
    const int32_t bytes =
        platform::WideToMultiByte(platform::kCpThreadAcp, 0, text.c_str(), -1, out, sizeof out, nullptr, nullptr);
    return bytes > 0 ? std::string(out, static_cast<std::size_t>(bytes - 1)) : "<failed>";
}

// The machine's ANSI code page is 1252 whatever the process's locale, unless
// its registry chooses UTF-8 as Windows' does.
TEST(ThreadCodePage, IsTheMachinesWhateverTheLocale) {
    TestMachine machine;
    const std::u16string text = u"Caf\u00E9 \u0416\xD800";
    locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    ASSERT_NE(utf8, static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(utf8);
    EXPECT_EQ(InThreadCodePage(text), "Caf\xE9 ??");
    uselocale(previous);
    freelocale(utf8);

    const std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";
    struct Case {
        const char16_t* acp;
        const char* narrow;
    };
    const Case cases[] = {
        {u"65001", "Caf\xC3\xA9 \xD0\x96\xEF\xBF\xBD"},  // UTF-8; an unpaired surrogate as U+FFFD
        {u"1252", "Caf\xE9 ??"},
        {u"932", "Caf\xE9 ??"},  // a code page the emulation lacks: 1252
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.narrow);
        machine.SetString(key, u"acp", c.acp);
        EXPECT_EQ(InThreadCodePage(text), c.narrow);
    }
}

}  // namespace
