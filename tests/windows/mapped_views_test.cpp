// mapped_views_test.cpp - which running programs map a file: what the views say, and what cannot be known.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestMachine.h"
#include "windows/MappedViews.h"
#include "windows/Owned.h"
#include "windows/WindowsSupport.h"

namespace {

using platform::windows::FindMappers;
using platform::windows::Mappers;
using platform::windows::ProgramViews;

// Builds a ProgramViews for the table cases. An empty notLookedInto marks a program that was
// looked into whole; any reason given marks one that was not.
ProgramViews Program(uint32_t process, const char* name, std::vector<std::u16string> views,
                     const char* notLookedInto = "") {
    ProgramViews program;
    program.process = process;
    program.name = name;
    program.dataViews = std::move(views);
    program.notLookedInto = notLookedInto;
    return program;
}

// The predicate matches only the exact string of kPlugin. The table cases therefore test how
// FindMappers names programs and groups reasons, not how paths compare; other names of the file
// are checked in the second test.
Mappers OfPlugin(const std::vector<ProgramViews>& programs) {
    return FindMappers(programs, [](const std::u16string& view) { return view == u"\\??\\C:\\ff\\npQuillet.dll"; });
}

// kPlugin matches the predicate and kOther never does, so a program whose views hold only kOther
// counts as not mapping the file.
const std::u16string kPlugin = u"\\??\\C:\\ff\\npQuillet.dll";
const std::u16string kOther = u"\\??\\C:\\windows\\system32\\locale.nls";

// Each program that maps the file is named; one that could not be looked
// into makes the answer unknown, and says why, unless it is seen to map the
// file all the same.
TEST(MappedViews, ProgramsThatMapTheFileAreNamedAndThoseNotLookedIntoLeaveItUnknown) {
    // heldBy joins "name, process id" entries with "; " in the order the programs come.
    // notLookedInto states each reason once, followed by its programs. Past five programs it ends
    // with a count: the seven "late" ones list five, then "and 2 more".
    struct Case {
        const char* what;
        std::vector<ProgramViews> programs;
        std::string heldBy;
        std::string notLookedInto;
    };
    const Case cases[] = {
        {"nobody maps it", {Program(10, "a.exe", {kOther}), Program(20, "b.exe", {})}, "", ""},
        {"one maps it",
         {Program(10, "a.exe", {kOther, kPlugin}), Program(20, "b.exe", {kOther})},
         "a.exe, process 10",
         ""},
        {"two map it",
         {Program(10, "a.exe", {kPlugin}), Program(20, "b.exe", {kOther}), Program(30, "scan.exe", {kOther, kPlugin})},
         "a.exe, process 10; scan.exe, process 30",
         ""},
        {"one may not be looked into",
         {Program(4, "System", {}, "access denied"), Program(20, "b.exe", {kOther})},
         "",
         "access denied: System (process 4)"},
        {"one seen to map it before the time ran out",
         {Program(10, "a.exe", {kPlugin}, "not looked into whole in the time allowed")},
         "a.exe, process 10",
         ""},
        {"reasons each said once, the programs of each listed",
         {Program(4, "System", {}, "access denied"), Program(500, "csrss.exe", {}, "access denied"),
          Program(900, "explorer.exe", {}, "a 64-bit program"), Program(20, "b.exe", {kOther})},
         "",
         "access denied: System (process 4), csrss.exe (process 500); a 64-bit program: explorer.exe (process 900)"},
        {"many not reached",
         {Program(1, "p.exe", {}, "late"), Program(2, "p.exe", {}, "late"), Program(3, "p.exe", {}, "late"),
          Program(4, "p.exe", {}, "late"), Program(5, "p.exe", {}, "late"), Program(6, "p.exe", {}, "late"),
          Program(7, "p.exe", {}, "late")},
         "",
         "late: p.exe (process 1), p.exe (process 2), p.exe (process 3), p.exe (process 4), p.exe (process 5) and 2 "
         "more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A program seen to map the file is named in heldBy even when it also has a notLookedInto
        // reason, and its reason is then dropped.
        const Mappers mappers = OfPlugin(c.programs);
        EXPECT_EQ(mappers.heldBy, c.heldBy);
        EXPECT_EQ(mappers.notLookedInto, c.notLookedInto);
    }
}

using platform::windows::W;

// This test program's own view, found by looking into the running
// programs: named for the file by any name of it (another letter case,
// another link to it), and for no other file.
TEST(MappedViews, AViewOfAFileIsFoundUnderEveryNameOfTheFile) {
    // link is a hard link to mapped, so both names reach one file. other is a separate file in the
    // same folder that is written but never mapped.
    TestMachine machine;
    const std::u16string mapped = machine.Folder() + u"\\Mapped.dat";
    const std::u16string link = machine.Folder() + u"\\link.dat";
    const std::u16string other = machine.Folder() + u"\\other.dat";
    machine.WriteFile(mapped, "mapped");
    machine.WriteFile(other, "other");
    ASSERT_TRUE(CreateHardLinkW(W(link), W(mapped), nullptr));
    // This gives the test process its own view of mapped, which ProgramsThatMap must find among
    // the running programs. CloseHeldFiles at the end releases it.
    machine.MapIntoMemory(mapped);

    // The expected holder is this program's file name without its folder, plus its process id, in
    // the same "name, process id" form as heldBy.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring name(self);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    const std::string holder =
        std::string(name.begin(), name.end()) + ", process " + std::to_string(GetCurrentProcessId());
    std::u16string otherCase = mapped;
    // Only ASCII a to z are raised, so "Mapped.dat" becomes "MAPPED.DAT". The same holder is
    // expected, so the lookup must match names regardless of letter case.
    for (char16_t& c : otherCase) c = c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c;
    for (const std::u16string& path : {mapped, otherCase, link}) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        EXPECT_EQ(platform::windows::ProgramsThatMap(path).heldBy, holder);
    }
    // other was never mapped by any program, so nobody may be named for it.
    EXPECT_EQ(platform::windows::ProgramsThatMap(other).heldBy, "");
    machine.CloseHeldFiles();
}

}  // namespace
