// hook_context_test.cpp - property lookup and log forwarding of the phase-call record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HookContext.h"
#include "LogRecorder.h"

namespace {

using Lines = std::vector<std::string>;

// Builds a context from the given map and log callback. The three zeros fill the remaining fields,
// which no case here reads. By default, lines go to LogRecorder so that a case can check what was
// logged.
HookContext ContextWith(const PropertyEntry* map, LogCallback callback = LogRecorder::Callback) {
    return HookContext{map, 0, 0, 0, callback};
}

// A sentinel compared by address, not by text, so that a lookup writing any pointer, even one to
// equal text, shows up as a change.
const char kUntouched[] = "untouched";

// Each case starts with an empty log and a value location that nothing has written.
class PhaseCallRecord : public ::testing::Test {
protected:
    void SetUp() override { LogRecorder::Clear(); }
    const char* value_ = kUntouched;
};

// Holds a duplicate name, names that are prefixes of each other, an empty value and a null value.
// A null-name end entry follows, and one entry lies past it that a lookup must never reach.
const PropertyEntry kMap[] = {
    {"INSTALLDIR", "C:\\Product"},
    {"INSTALLDIR", "C:\\Second"},
    {"INSTALL", "prefix"},
    {"EMPTY", ""},
    {"NULLVALUE", nullptr},
    {nullptr, "after the end"},
    {"HIDDEN", "beyond the end entry"},
};

struct LookupCase {
    const char* name;
    bool found;
    const char* value;  // expected when found
};

TEST_F(PhaseCallRecord, GetPropertyLooksNamesUpExactlyAndFirstEntryWins) {
    const LookupCase cases[] = {
        {"INSTALLDIR", true, "C:\\Product"},  // the earlier of two entries
        {"INSTALL", true, "prefix"},
        {"EMPTY", true, ""},
        {"installdir", false, nullptr},   // case-sensitive
        {"INSTALLDI", false, nullptr},    // a prefix of an entry's name
        {"INSTALLDIRX", false, nullptr},  // an entry's name is a prefix of it
        {"INSTALLDIR ", false, nullptr},  // nothing trimmed
        {"HIDDEN", false, nullptr},       // the map ends at the first null name
        {"", false, nullptr},
    };
    const HookContext context = ContextWith(kMap);
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(std::string("name '") + c.name + "'");
        // Reset on each pass so that a missing name is judged on its own lookup, not on the
        // pointer an earlier found case left behind.
        value_ = kUntouched;
        EXPECT_EQ(context.GetProperty(c.name, &value_), c.found);
        if (c.found) {
            EXPECT_STREQ(value_, c.value);
        } else {
            EXPECT_EQ(value_, kUntouched);  // a failed lookup leaves the location alone
        }
    }
    // Found and missing names alike log nothing; only bad arguments produce a line.
    EXPECT_TRUE(LogRecorder::Lines().empty());
}

TEST_F(PhaseCallRecord, GetPropertyReturnsTheHostsOwnPointer) {
    EXPECT_TRUE(ContextWith(kMap).GetProperty("INSTALLDIR", &value_));
    // Compares pointers: the location receives the map's own string rather than a copy.
    EXPECT_EQ(value_, kMap[0].Value);
}

TEST_F(PhaseCallRecord, GetPropertyEntryWithNullValueIsFoundWithNullValue) {
    EXPECT_TRUE(ContextWith(kMap).GetProperty("NULLVALUE", &value_));
    EXPECT_EQ(value_, nullptr);
}

TEST_F(PhaseCallRecord, GetPropertyMapWithOnlyTheEndEntryFindsNothingSilently) {
    const PropertyEntry endOnly[] = {{nullptr, nullptr}};
    EXPECT_FALSE(ContextWith(endOnly).GetProperty("INSTALLDIR", &value_));
    EXPECT_EQ(value_, kUntouched);
    EXPECT_TRUE(LogRecorder::Lines().empty());
}

TEST_F(PhaseCallRecord, GetPropertyBadArgumentsAreLoggedInOrderOfTheirChecks) {
    struct BadCase {
        const char* name;
        bool nullValue;
        const PropertyEntry* map;
        const char* line;
    };
    // The first case breaks all three arguments, yet only the name message appears. So the name is
    // checked first, then the value location, then the map, and checking stops at the first
    // failure.
    const BadCase cases[] = {
        {nullptr, true, nullptr, "NULL pointer passed as property name."},  // only the first check logs
        {nullptr, false, kMap, "NULL pointer passed as property name."},
        {"INSTALLDIR", true, kMap, "NULL pointer passed for property name."},
        {"INSTALLDIR", false, nullptr, "Property map is not initialized."},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.line);
        LogRecorder::Clear();
        value_ = kUntouched;
        // A true nullValue passes no value location at all.
        EXPECT_FALSE(ContextWith(c.map).GetProperty(c.name, c.nullValue ? nullptr : &value_));
        EXPECT_EQ(LogRecorder::Lines(), Lines{c.line});
        EXPECT_EQ(value_, kUntouched);
    }
}

TEST_F(PhaseCallRecord, GetPropertyNullCallbackGivesTheSameResults) {
    // The same bad arguments still fail without a callback, and a good lookup still succeeds; the
    // recorder stays empty throughout.
    const HookContext silent = ContextWith(kMap, nullptr);
    EXPECT_FALSE(silent.GetProperty(nullptr, &value_));
    EXPECT_FALSE(silent.GetProperty("INSTALLDIR", nullptr));
    EXPECT_FALSE(ContextWith(nullptr, nullptr).GetProperty("INSTALLDIR", &value_));
    EXPECT_TRUE(silent.GetProperty("INSTALLDIR", &value_));
    EXPECT_STREQ(value_, "C:\\Product");
    EXPECT_TRUE(LogRecorder::Lines().empty());
}

TEST_F(PhaseCallRecord, LogPassesTheSamePointerOnceAndNothingWithoutCallback) {
    // Static, so that the captureless Spy::Callback, usable as a plain function pointer, can reach
    // them.
    static const char* received = nullptr;
    static int calls = 0;
    struct Spy {
        static void QLFFHOOK_CALL Callback(const char* line) {
            received = line;
            ++calls;
        }
    };
    const char text[] = "a line";
    ContextWith(nullptr, Spy::Callback).Log(text);
    // Pointer equality: Log hands the caller's buffer straight to the callback.
    EXPECT_EQ(received, text);
    EXPECT_EQ(calls, 1);
    // With no callback, Log calls nothing, so the count stays at one.
    ContextWith(nullptr, nullptr).Log(text);
    EXPECT_EQ(calls, 1);
}

}  // namespace
