// teskhost_options_test.cpp - teskhost's command line: what it runs, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostOptions.h"

namespace {

using Args = std::vector<std::string>;

// Gathers each call's label in call order, so that a whole sequence of calls can be checked
// against one list of names; reserving the size up front keeps the loop to one allocation.
std::vector<std::string> CallLabels(const HostOptions& options) {
    std::vector<std::string> labels;
    labels.reserve(options.calls.size());
    for (const HostCall& call : options.calls) {
        labels.push_back(call.label);
    }
    return labels;
}

// A mode given with no phase turns into a whole run: the two session calls bracket the five phase
// calls, in the order an installer makes them.
TEST(TeskhostOptions, ModeAloneRunsTheWholeModeInInstallerOrder) {
    const HostParseResult parsed = ParseHostArguments({"reinstall"});
    ASSERT_EQ(parsed.error, "");
    // The numeric mode of reinstall is 1, as the numeric cases below confirm ("1" is labelled
    // reinstall).
    EXPECT_EQ(parsed.options.installMode, 1);
    EXPECT_TRUE(parsed.options.wholeRun);
    EXPECT_EQ(CallLabels(parsed.options), (Args{"init-session", "session-open", "pre-system-check", "pre-payload",
                                                "post-payload", "session-close", "close-session"}));
    // Only the first and last calls are session calls; the loop below keeps just the phase calls,
    // because only they carry an entry mode.
    EXPECT_EQ(parsed.options.calls.front().kind, HostCall::Kind::InitSession);
    EXPECT_EQ(parsed.options.calls.back().kind, HostCall::Kind::CloseSession);
    std::vector<int32_t> phases;
    for (const HostCall& call : parsed.options.calls) {
        if (call.kind == HostCall::Kind::Phase) phases.push_back(call.entryMode);
    }
    // Matched against the labels above, session-open is phase 3, pre-system-check 0, pre-payload
    // 1, post-payload 2 and session-close 4, so the run goes 3, 0, 1, 2, 4.
    EXPECT_EQ(phases, (std::vector<int32_t>{3, 0, 1, 2, 4}));
}

// Modes and phases may be names or numbers. Numbers outside the named set pass through unchanged,
// as 7, -1 or 9 do, and the label falls back to the number's text. Any value of 32 bits is
// accepted, signed or unsigned.
TEST(TeskhostOptions, NamedAndNumericModesAndPhases) {
    struct Case {
        Args args;
        int32_t mode;
        std::string modeLabel;
        std::vector<int32_t> phases;
    };
    const Case cases[] = {
        {{"install", "pre-payload"}, 0, "install", {1}},
        {{"uninstall", "post-payload", "session-close"}, 2, "uninstall", {2, 4}},
        {{"1", "0", "3"}, 1, "reinstall", {0, 3}},
        {{"7", "pre-payload"}, 7, "7", {1}},
        {{"-1", "-1", "9"}, -1, "-1", {-1, 9}},
        {{"install", "2147483647", "-2147483648"}, 0, "install", {INT32_MAX, INT32_MIN}},
        // The unsigned form of a value is the same 32 bits, as a DWORD holds it.
        {{"4294967295", "4294967295", "2147483648"}, -1, "-1", {-1, INT32_MIN}},
    };
    // Each case lists phases, so the run is never whole and no session calls are added: every call
    // must be a phase call.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const HostParseResult parsed = ParseHostArguments(c.args);
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.options.installMode, c.mode);
        EXPECT_EQ(parsed.options.modeLabel, c.modeLabel);
        EXPECT_FALSE(parsed.options.wholeRun);
        std::vector<int32_t> phases;
        for (const HostCall& call : parsed.options.calls) {
            EXPECT_EQ(call.kind, HostCall::Kind::Phase);
            phases.push_back(call.entryMode);
        }
        EXPECT_EQ(phases, c.phases);
    }
}

// Options may appear both before and after the mode, and the parser keeps each one in order. A
// property may have an empty value ("B=").
TEST(TeskhostOptions, OptionsAreKeptAsGiven) {
    const HostParseResult parsed = ParseHostArguments({"--library",
                                                       "/x/lib.so",
                                                       "--property",
                                                       "INSTALLDIR=C:\\P=Q",
                                                       "--property",
                                                       "B=",
                                                       "--no-callback",
                                                       "--root",
                                                       "/machine",
                                                       "--payload",
                                                       "/payload",
                                                       "--in-use",
                                                       "C:\\FF\\a.dll",
                                                       "install",
                                                       "--in-use",
                                                       "b",
                                                       "--loaded",
                                                       "C:\\FF\\plugins\\np.dll",
                                                       "--in-use=none",
                                                       "n",
                                                       "--in-use=delete,read",
                                                       "d",
                                                       "--mapped",
                                                       "C:\\FF\\plugins\\np.dll",
                                                       "--folder-in-use",
                                                       "C:\\FF\\extensions\\x\\chrome",
                                                       "--folder-in-use=read",
                                                       "w"});
    ASSERT_EQ(parsed.error, "");
    const HostOptions& o = parsed.options;
    EXPECT_EQ(o.library, "/x/lib.so");
    ASSERT_EQ(o.properties.size(), 2u);
    EXPECT_EQ(o.properties[0].first, "INSTALLDIR");
    EXPECT_EQ(o.properties[0].second, "C:\\P=Q");  // split at the first '='
    EXPECT_EQ(o.properties[1].first, "B");
    EXPECT_EQ(o.properties[1].second, "");
    EXPECT_TRUE(o.noCallback);
    EXPECT_FALSE(o.noProperties);
    EXPECT_TRUE(o.hasRoot);
    EXPECT_EQ(o.root, "/machine");
    EXPECT_TRUE(o.hasPayload);
    EXPECT_EQ(o.payload, "/payload");
    // Each hold in order, as its line in the emulation's list says it.
    std::vector<std::string> holds;
    holds.reserve(o.holds.size());
    // Each hold is printed as kind, access and sharing, then '|' and the path. Plain --in-use
    // defaults to read access sharing read. --in-use=delete,read is written in the order
    // read,delete. Plain --folder-in-use shares read, write and delete.
    for (const HeldFile& held : o.holds) holds.push_back(platform::HoldLine(held.hold, held.path));
    EXPECT_EQ(holds, (std::vector<std::string>{
                         "open read read|C:\\FF\\a.dll", "open read read|b", "loaded|C:\\FF\\plugins\\np.dll",
                         "open read none|n", "open read read,delete|d", "mapped|C:\\FF\\plugins\\np.dll",
                         "folder read,write,delete|C:\\FF\\extensions\\x\\chrome", "folder read|w"}));
}

// A report file name and --detailed-exitcode are both recorded. "-" as the report name turns into
// kReportToStandardOutput, and with no --json, hasReport stays false.
TEST(TeskhostOptions, TheReportAndTheDetailedExitCodeAreKept) {
    const HostParseResult parsed =
        ParseHostArguments({"install", "--json", "r.json", "--detailed-exitcode", "--dry-run"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.options.hasReport);
    EXPECT_EQ(parsed.options.report, "r.json");
    EXPECT_TRUE(parsed.options.detailedExitCode);
    // The verdict is the machine's, read or predicted, not the lines': a real
    // run takes it, and so does a run without a log callback.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--detailed-exitcode", "install"},
          std::vector<std::string>{"--dry-run", "--detailed-exitcode", "--no-callback", "install"},
          std::vector<std::string>{"--no-callback", "--detailed-exitcode", "uninstall"}}) {
        // None of these pairings is refused, even --dry-run together with --no-callback.
        const HostParseResult detailed = ParseHostArguments(args);
        EXPECT_EQ(detailed.error, "") << ::testing::PrintToString(args);
        EXPECT_TRUE(detailed.options.detailedExitCode);
    }
    const HostParseResult toOutput = ParseHostArguments({"--json", "-", "install"});
    ASSERT_EQ(toOutput.error, "");
    EXPECT_EQ(toOutput.options.report, kReportToStandardOutput);
    EXPECT_FALSE(ParseHostArguments({"install"}).options.hasReport);
}

// Options are still read after the mode and after a phase, up to "--". After "--", "-1" counts as
// a phase with entry mode -1 instead of being taken as an option; -z and --null both set
// nullTerminated.
TEST(TeskhostOptions, OptionsMayComeAfterTheModeUntilADoubleDash) {
    const HostParseResult parsed =
        ParseHostArguments({"install", "--root", "/machine", "pre-payload", "-z", "--no-callback", "--", "-1"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.root, "/machine");
    EXPECT_TRUE(parsed.options.nullTerminated);
    EXPECT_TRUE(parsed.options.noCallback);
    ASSERT_EQ(parsed.options.calls.size(), 2u);
    EXPECT_EQ(parsed.options.calls[0].label, "pre-payload");
    EXPECT_EQ(parsed.options.calls[1].entryMode, -1);
    EXPECT_TRUE(ParseHostArguments({"--null", "install"}).options.nullTerminated);
    EXPECT_FALSE(ParseHostArguments({"install"}).options.nullTerminated);
}

// The help flag is still set when an unknown mode ("bogus") follows it; this test checks only the
// flag, not the error text.
TEST(TeskhostOptions, HelpWinsOverEverythingElse) {
    EXPECT_TRUE(ParseHostArguments({"--help"}).options.help);
    EXPECT_TRUE(ParseHostArguments({"--no-callback", "--help", "bogus"}).options.help);
}

// Each bad command line must produce exactly this message. Repeating an option counts even when
// the value is the same (--library /a twice). 4294967296 needs more than 32 bits, so it is an
// unknown mode. --payload requires a whole run. A sharing list may not repeat an item or mix none
// with other items. --mapped takes no sharing, so --mapped=read is an unknown option.
TEST(TeskhostOptions, BadCommandLinesGetAClearReason) {
    struct Case {
        Args args;
        std::string error;
    };
    const Case cases[] = {
        {{}, "no MODE given"},
        {{"--no-callback"}, "no MODE given"},
        {{"--bogus", "install"}, "unknown option --bogus"},
        {{"--library"}, "option --library needs a value"},
        {{"install", "--property"}, "option --property needs a value"},
        {{"install", "--", "--root", "/m"}, "unknown phase '--root'"},
        {{"--root", "/a", "install", "--root", "/b"}, "option --root given twice"},
        {{"--library", "/a", "--library", "/a", "install"}, "option --library given twice"},
        {{"--payload", "/a", "--payload", "/b", "install"}, "option --payload given twice"},
        {{"--library", "", "install"}, "option --library needs a path, not an empty text"},
        {{"--property"}, "option --property needs a value"},
        {{"--property", "NOEQUALS", "install"}, "property 'NOEQUALS' is not NAME=VALUE"},
        {{"--property", "=value", "install"}, "property '=value' is not NAME=VALUE"},
        {{"--no-properties", "--property", "A=1", "install"}, "--no-properties and --property exclude each other"},
        {{"installer"}, "unknown mode 'installer'"},
        {{"4294967296"}, "unknown mode '4294967296'"},
        {{"1x"}, "unknown mode '1x'"},
        {{"--root"}, "option --root needs a value"},
        {{"install", "pre_payload"}, "unknown phase 'pre_payload'"},
        {{"install", "+-1"}, "unknown phase '+-1'"},
        {{"install", ""}, "unknown phase ''"},
        {{"--payload", "/p", "install", "pre-payload"}, "--payload needs a whole run (no PHASE)"},
        {{"install", "--in-use"}, "option --in-use needs a value"},
        {{"--in-use", "", "install"}, "option --in-use needs a path, not an empty text"},
        {{"--loaded", "", "install"}, "option --loaded needs a path, not an empty text"},
        {{"--in-use=delete", "", "install"}, "option --in-use needs a path, not an empty text"},
        {{"install", "--loaded"}, "option --loaded needs a value"},
        {{"--mapped", "", "install"}, "option --mapped needs a path, not an empty text"},
        {{"install", "--mapped"}, "option --mapped needs a value"},
        {{"--mapped=read", "C:\\a", "install"}, "unknown option --mapped=read"},
        {{"--in-use=", "C:\\a", "install"},
         "option --in-use=: the sharing is none, or a comma list of read, write and delete (such as read,delete)"},
        {{"--in-use=read,read", "C:\\a", "install"},
         "option --in-use=read,read: the sharing is none, or a comma list of read, write and delete (such as "
         "read,delete)"},
        {{"--in-use=all", "C:\\a", "install"},
         "option --in-use=all: the sharing is none, or a comma list of read, write and delete (such as read,delete)"},
        {{"--in-use=none,read", "C:\\a", "install"},
         "option --in-use=none,read: the sharing is none, or a comma list of read, write and delete (such as "
         "read,delete)"},
        {{"install", "--json"}, "option --json needs a value"},
        {{"--json", "", "install"}, "option --json needs a file name (\"-\" for standard output), not an empty text"},
        {{"--json", "a", "--json", "b", "install"}, "option --json given twice"},
        {{"--json", "-", "-z", "install"},
         "--json - puts the report on standard output in place of the log lines: -z has no lines to end"},
        {{"install", "--folder-in-use"}, "option --folder-in-use needs a value"},
        {{"--folder-in-use", "", "install"}, "option --folder-in-use needs a path, not an empty text"},
        {{"--folder-in-use=", "C:\\a", "install"},
         "option --folder-in-use=: the sharing is none, or a comma list of read, write and delete (such as "
         "read,delete)"},
        {{"--folder-in-use=read,all", "C:\\a", "install"},
         "option --folder-in-use=read,all: the sharing is none, or a comma list of read, write and delete (such "
         "as read,delete)"},
    };
    // Only the error text is compared; what the parser left in options after failing is not
    // checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(ParseHostArguments(c.args).error, c.error);
    }
}

// How long the predictions may look into the running programs: 30 s unless
// given, in seconds with up to three decimals (whatever the locale's decimal
// separator), from 0 to an hour; given once.
TEST(TeskhostOptions, TheLookTimeIsSecondsUpToAnHour) {
    // With no --look-time given, the limit is 30 seconds, held as 30000 milliseconds.
    EXPECT_EQ(ParseHostArguments({"install"}).options.lookTimeMs, 30000u);
    // Seconds are turned into milliseconds: "2.5" gives 2500, "0.125" gives 125, and "007" shows
    // that leading zeros are accepted (7000).
    const std::pair<const char*, uint32_t> accepted[] = {{"0", 0},      {"2.5", 2500},     {"0.125", 125},
                                                         {"10", 10000}, {"3600", 3600000}, {"007", 7000}};
    for (const auto& [seconds, milliseconds] : accepted) {
        SCOPED_TRACE(seconds);
        const HostParseResult parsed = ParseHostArguments({"--look-time", seconds, "install"});
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.options.lookTimeMs, milliseconds);
    }
    // These all fail: "3600.001" is past an hour, "0.0001" has four decimals, "2,5" uses a comma
    // whatever the locale, "1." and ".5" lack a digit on one side of the point, and any sign,
    // exponent, space or unit is rejected.
    for (const char* bad : {"", "-1", "3600.001", "3601", "2,5", "1.", ".5", "0.0001", "1e3", "inf", " 1", "10s"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ParseHostArguments({"--look-time", bad, "install"}).error,
                  std::string("option --look-time needs a number of seconds from 0 to 3600 (such as 30 or 2.5), "
                              "not '") +
                      bad + "'");
    }
    // Like the other single-valued options, --look-time may be given only once.
    EXPECT_EQ(ParseHostArguments({"--look-time", "1", "--look-time", "2", "install"}).error,
              "option --look-time given twice");
    EXPECT_EQ(ParseHostArguments({"install", "--look-time"}).error, "option --look-time needs a value");
}

// ParseInt32 accepts a leading '+'. It covers the whole signed range and also unsigned values up
// to 4294967295, which keep the same 32 bits, so 4294967295 becomes -1.
TEST(TeskhostOptions, ParseInt32AcceptsWholeDecimalNumbersOf32Bits) {
    int32_t value = 0;
    EXPECT_TRUE(ParseInt32("+42", &value));
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(ParseInt32("-2147483648", &value));
    EXPECT_EQ(value, INT32_MIN);
    EXPECT_TRUE(ParseInt32("4294967295", &value));
    EXPECT_EQ(value, -1);
    // Rejected: a bare sign, anything over 32 bits in either direction (-4294967295 included),
    // hex, spaces around the digits, and numbers too long to fit any integer type.
    for (const char* bad :
         {"", "-", "+", "4294967296", "-2147483649", "-4294967295", "0x10", " 1", "1 ", "99999999999999999999"}) {
        // The value is set to 5 beforehand, so the next check shows that a failed parse leaves the
        // output untouched.
        value = 5;
        EXPECT_FALSE(ParseInt32(bad, &value)) << bad;
        EXPECT_EQ(value, 5) << bad;
    }
}

}  // namespace
