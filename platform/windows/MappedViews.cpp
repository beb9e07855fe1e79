// MappedViews.cpp - each running program's views of files mapped as data: VirtualQueryEx and GetMappedFileNameW.
//
// Looking into another program is one call per region of its memory, and
// under Wine each such call is carried out by the program looked into (a
// few hundred microseconds each, measured; a small program has some 45
// regions). So the programs are looked into on several threads at once, a
// library's image (a dozen regions) is passed over whole by the size its
// headers give, the views are gathered once for every question after, and
// the other programs are given a time at most: one not looked into by then
// is named as such. This program's own memory, where teskhost --mapped
// keeps its views, is looked into first and whole (its calls are local).
#include "windows/MappedViews.h"

#include "windows/WindowsSupport.h"
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "Prediction.h"
#include "WindowsPaths.h"
#include "windows/FileIdentity.h"
#include "windows/Owned.h"

namespace platform::windows {

namespace {

// How long the other programs are looked into, at most, unless teskhost
// is told otherwise (--look-time): what is not reached by then is not
// known. Within it a program is looked into whole as long as it answers,
// however slowly (under Wine on a busy machine each answer waits for the
// program looked into to be given the processor).
DWORD lookingTimeMs = kDefaultLookingTimeMs;
// A program that has not answered for this long is given up, and taken as
// not looked into: under Wine a look into another program is answered by
// that program, and one that cannot answer (starting, ending, stopped) never
// does. Longer where answers come slowly: at least ten times the longest
// wait for an answer seen so far.
constexpr DWORD kLeastSilenceMs = 2000;
constexpr DWORD kSilenceTimesLongestWait = 10;
// Threads that look into programs at once: under Wine each waits mostly for
// the program it looks into. One left waiting for a program given up is
// replaced, up to this many threads in all.
constexpr long kLookingThreads = 8;
constexpr long kMostLookingThreads = 40;
// How often the threads' progress is read.
constexpr DWORD kProgressReadMs = 25;
// How many programs are named where several could not be looked into.
constexpr std::size_t kNamedAtMost = 5;

// Why a program was not looked into, where time decides it.
const char kNotReached[] = "not reached in the time allowed";
const char kNotWhole[] = "not looked into whole in the time allowed";

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return std::string();
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], size, nullptr, nullptr);
    result.resize(static_cast<std::size_t>(size - 1));
    return result;
}

// "firefox.exe, process 1234", as a holder is named.
std::string HolderText(const ProgramViews& program) {
    return program.name + ", process " + std::to_string(program.process);
}

// "firefox.exe (process 1234)", as a program is listed.
std::string Listed(const ProgramViews& program) {
    if (program.process == 0) return program.name;
    return program.name + " (process " + std::to_string(program.process) + ")";
}

// Where the image that starts at `base` ends, by the size its headers give;
// `regionEnd` where they cannot be read.
const char* ImageEnd(HANDLE process, const char* base, const char* regionEnd) {
    unsigned char headers[0x400];
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, base, headers, sizeof headers, &read) || read != sizeof headers) return regionEnd;
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, headers, sizeof dos);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0 ||
        static_cast<std::size_t>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS32) > sizeof headers) {
        return regionEnd;
    }
    IMAGE_NT_HEADERS32 nt;
    std::memcpy(&nt, headers + dos.e_lfanew, sizeof nt);
    if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return regionEnd;
    const char* end = base + nt.OptionalHeader.SizeOfImage;
    return end > regionEnd ? end : regionEnd;
}

// The time by which the looking stops; none for this program's own memory.
struct Deadline {
    bool limited = false;
    DWORD at = 0;
    bool Passed() const { return limited && static_cast<LONG>(GetTickCount() - at) > 0; }
};

// Where a look tells its progress: the time of the last answer from the
// program looked into, and the longest wait for an answer of any program.
// None for this program's own memory.
struct Progress {
    volatile LONG* lastAnswer = nullptr;
    volatile LONG* longestWait = nullptr;

    void Answered() const {
        if (lastAnswer == nullptr) return;
        const auto now = static_cast<LONG>(GetTickCount());
        const LONG waited = now - InterlockedExchange(lastAnswer, now);
        for (LONG longest = *longestWait; waited > longest;) {
            const LONG seen = InterlockedCompareExchange(longestWait, waited, longest);
            if (seen == longest) break;
            longest = seen;
        }
    }
};

// The file of the view or image at `base`, as Windows names it, or "".
std::u16string MappedFileAt(HANDLE process, void* base, std::vector<wchar_t>* name) {
    const DWORD length = GetMappedFileNameW(process, base, name->data(), static_cast<DWORD>(name->size()));
    if (length == 0 || length >= name->size()) return std::u16string();
    return std::u16string(reinterpret_cast<const char16_t*>(name->data()), length);
}

// Gathers the views mapped as data, and the images (its program and the
// libraries it has loaded), in the memory of `process`, region by region;
// false when the time allowed ran out first.
bool GatherViews(HANDLE process, bool canRead, const Deadline& deadline, const Progress& progress,
                 ProgramViews* program) {
    std::vector<wchar_t> name(32768);
    MEMORY_BASIC_INFORMATION region;
    const char* at = nullptr;
    while (VirtualQueryEx(process, at, &region, sizeof region) == sizeof region) {
        progress.Answered();
        const char* base = static_cast<const char*>(region.BaseAddress);
        const char* next = base + region.RegionSize;
        if (region.State != MEM_FREE && region.BaseAddress == region.AllocationBase) {
            if (region.Type == MEM_MAPPED) {
                std::u16string file = MappedFileAt(process, region.BaseAddress, &name);
                if (!file.empty()) program->dataViews.push_back(std::move(file));
            } else if (region.Type == MEM_IMAGE) {
                std::u16string file = MappedFileAt(process, region.BaseAddress, &name);
                if (!file.empty()) program->images.push_back(std::move(file));
                if (canRead) next = ImageEnd(process, base, next);
            }
        }
        if (next <= at) break;  // the top of the address space
        at = next;
        if (deadline.Passed()) return false;
    }
    return true;
}

bool IsWow64(HANDLE process) {
    BOOL wow64 = FALSE;
    return IsWow64Process(process, &wow64) && wow64;
}

// Looks into one program: its views, or why they could not be seen.
void LookInto(const Deadline& deadline, const Progress& progress, bool thisIsWow64, ProgramViews* program) {
    if (deadline.Passed()) {
        program->notLookedInto = kNotReached;
        return;
    }
    const bool self = program->process == GetCurrentProcessId();
    UniqueHandle opened;  // another program's; this one's own needs no handle
    bool canRead = true;
    if (!self) {
        opened.reset(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, program->process));
        if (!opened) {
            canRead = false;
            opened.reset(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, program->process));
        }
        if (!opened) {
            const DWORD error = GetLastError();
            // A program that has ended meanwhile maps nothing any more.
            if (error == ERROR_INVALID_PARAMETER) return;
            program->notLookedInto = error == ERROR_ACCESS_DENIED ? "access denied" : "error " + std::to_string(error);
            return;
        }
    }
    const HANDLE process = self ? GetCurrentProcess() : opened.get();
    if (thisIsWow64 && !IsWow64(process)) {
        program->notLookedInto = "a 64-bit program, of whose memory 32-bit teskhost sees only the lowest 4 GiB";
        return;
    }
    if (!GatherViews(process, canRead, deadline, progress, program)) {
        program->notLookedInto = kNotWhole;
    }
}

void LookIntoSafely(const Deadline& deadline, const Progress& progress, bool thisIsWow64, ProgramViews* program) {
    try {
        LookInto(deadline, progress, thisIsWow64, program);
    } catch (...) {
        program->dataViews.clear();
        program->images.clear();
        program->notLookedInto = "out of memory";
    }
}

// Where each of the other programs stands.
enum ProgramState : LONG { kWaiting, kLooking, kDone, kGivenUp };

// The other programs, shared among the threads that look into them. It
// outlives a thread that is left waiting for a program that never answers:
// the last of the caller and the threads to let go of it frees it.
struct Looking {
    std::vector<ProgramViews> programs;
    std::unique_ptr<volatile LONG[]> state;       // a ProgramState each; programs[i] whole once kDone
    std::unique_ptr<volatile LONG[]> lastAnswer;  // a GetTickCount() each: when it last answered
    volatile LONG next = 0;
    volatile LONG users = 1;  // the caller, and each thread started
    volatile LONG ended = 0;  // the caller has taken what there is
    volatile LONG longestWait = 0;
    UniqueHandle progress;  // set each time a program is done
    Deadline deadline;
    bool thisIsWow64 = false;
};

void LetGo(Looking* looking) {
    if (InterlockedDecrement(&looking->users) == 0) delete looking;
}

void LookIntoTheNext(Looking* looking) {
    while (InterlockedCompareExchange(&looking->ended, 0, 0) == 0) {
        const LONG index = InterlockedIncrement(&looking->next) - 1;
        if (index >= static_cast<LONG>(looking->programs.size())) return;
        InterlockedExchange(&looking->lastAnswer[index], static_cast<LONG>(GetTickCount()));
        if (InterlockedCompareExchange(&looking->state[index], kLooking, kWaiting) != kWaiting) continue;
        const Progress progress{&looking->lastAnswer[index], &looking->longestWait};
        LookIntoSafely(looking->deadline, progress, looking->thisIsWow64,
                       &looking->programs[static_cast<std::size_t>(index)]);
        InterlockedCompareExchange(&looking->state[index], kDone, kLooking);
        SetEvent(looking->progress.get());
    }
}

DWORD WINAPI LookIntoPrograms(void* parameter) {
    auto* looking = static_cast<Looking*>(parameter);
    LookIntoTheNext(looking);
    LetGo(looking);
    return 0;
}

// Starts one more thread that looks into the programs not yet reached.
bool StartLookingThread(Looking* looking) {
    InterlockedIncrement(&looking->users);
    const UniqueHandle thread(CreateThread(nullptr, 0, LookIntoPrograms, looking, 0, nullptr));
    if (!thread) {
        InterlockedDecrement(&looking->users);
        return false;
    }
    return true;  // it runs on, on its own
}

// How long a program may stay silent before it is given up.
DWORD SilenceAllowed(Looking* looking) {
    const auto longestWait = static_cast<DWORD>(InterlockedCompareExchange(&looking->longestWait, 0, 0));
    return std::max(kLeastSilenceMs, kSilenceTimesLongestWait * longestWait);
}

// Gives up each program being looked into that has not answered for longer
// than it may, each in favour of a new thread for those not yet reached;
// *threads counts the threads started.
void GiveUpTheSilent(Looking* looking, long* threads) {
    const DWORD now = GetTickCount();
    const DWORD allowed = SilenceAllowed(looking);
    for (std::size_t i = 0; i < looking->programs.size(); ++i) {
        if (InterlockedCompareExchange(&looking->state[i], 0, 0) != kLooking) continue;
        const auto last = static_cast<DWORD>(InterlockedCompareExchange(&looking->lastAnswer[i], 0, 0));
        if (now - last <= allowed) continue;
        if (InterlockedCompareExchange(&looking->state[i], kGivenUp, kLooking) != kLooking) continue;
        if (*threads < kMostLookingThreads && StartLookingThread(looking)) ++*threads;
    }
}

// Whether every program is done or given up.
bool AllSettled(Looking* looking) {
    for (std::size_t i = 0; i < looking->programs.size(); ++i) {
        const LONG state = InterlockedCompareExchange(&looking->state[i], 0, 0);
        if (state != kDone && state != kGivenUp) return false;
    }
    return true;
}

// Whether a thread is looking into a program now.
bool AnyBeingLookedInto(Looking* looking) {
    for (std::size_t i = 0; i < looking->programs.size(); ++i) {
        if (InterlockedCompareExchange(&looking->state[i], 0, 0) == kLooking) return true;
    }
    return false;
}

// Looks into `others` on threads of their own, for as long as they answer
// and at most the time allowed; a program that stays silent too long, or
// that is not done when the time is up, is taken as not looked into.
void LookIntoOthers(bool thisIsWow64, std::vector<ProgramViews>* others) {
    if (others->empty()) return;
    auto* looking = new Looking;
    looking->programs = *others;
    looking->state.reset(new volatile LONG[others->size()]());
    looking->lastAnswer.reset(new volatile LONG[others->size()]());
    looking->thisIsWow64 = thisIsWow64;
    looking->deadline.limited = true;
    looking->deadline.at = GetTickCount() + lookingTimeMs;
    looking->progress.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    long threads = 0;
    while (threads < kLookingThreads && threads < static_cast<long>(others->size()) && looking->progress &&
           StartLookingThread(looking)) {
        ++threads;
    }
    if (threads == 0) {
        LookIntoTheNext(looking);  // no thread could be started: looked into here, within the time allowed
    } else {
        DWORD lastLooked = GetTickCount();
        while (!AllSettled(looking) && !looking->deadline.Passed()) {
            WaitForSingleObject(looking->progress.get(), kProgressReadMs);
            GiveUpTheSilent(looking, &threads);
            // Every thread left waiting for a program given up, and no more
            // may be started: the programs not yet reached stay so.
            if (AnyBeingLookedInto(looking)) {
                lastLooked = GetTickCount();
            } else if (GetTickCount() - lastLooked > SilenceAllowed(looking)) {
                break;
            }
        }
    }
    InterlockedExchange(&looking->ended, 1);
    for (std::size_t i = 0; i < others->size(); ++i) {
        ProgramViews& program = (*others)[i];
        switch (InterlockedCompareExchange(&looking->state[i], 0, 0)) {
            case kDone:
                program = looking->programs[i];
                break;
            case kWaiting:
                program.notLookedInto = kNotReached;
                break;
            default:  // given up, or still being looked into
                program.notLookedInto = kNotWhole;
                break;
        }
    }
    LetGo(looking);
}

}  // namespace

std::vector<ProgramViews> LookIntoRunningPrograms() {
    std::vector<ProgramViews> programs;
    const UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        ProgramViews unknown;
        unknown.name = "every running program";
        unknown.notLookedInto = "the programs could not be listed (error " + std::to_string(GetLastError()) + ")";
        programs.push_back(unknown);
        return programs;
    }
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    std::vector<ProgramViews> others;
    for (BOOL found = Process32FirstW(snapshot.get(), &entry); found; found = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == 0) continue;  // the system's idle entry: no memory of its own
        ProgramViews program;
        program.process = entry.th32ProcessID;
        program.name = Utf8(entry.szExeFile);
        (program.process == GetCurrentProcessId() ? programs : others).push_back(std::move(program));
    }
    const bool thisIsWow64 = IsWow64(GetCurrentProcess());
    for (ProgramViews& self : programs) LookIntoSafely(Deadline(), Progress(), thisIsWow64, &self);

    // The others latest first, as the system lists them in the order they
    // started: should the time run out, it is the system's own long-running
    // programs, started first, that are not reached.
    std::reverse(others.begin(), others.end());
    LookIntoOthers(thisIsWow64, &others);
    programs.insert(programs.end(), others.rbegin(), others.rend());
    return programs;
}

namespace {

// A view's file as Windows names it ("\Device\HarddiskVolume2\x",
// "\??\C:\x") as a path that CreateFileW opens.
class ViewNames {
public:
    ViewNames() {
        for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
            const wchar_t drive[] = {letter, L':', L'\0'};
            wchar_t target[MAX_PATH] = {};
            if (QueryDosDeviceW(drive, target, MAX_PATH) != 0) devices_.emplace_back(target, drive);
        }
    }

    std::wstring Win32Path(const std::u16string& viewName) const {
        const std::wstring name(viewName.begin(), viewName.end());
        if (name.compare(0, 8, L"\\??\\UNC\\") == 0) return L"\\\\" + name.substr(8);
        if (name.compare(0, 4, L"\\??\\") == 0) return name.substr(4);
        for (const auto& [device, drive] : devices_) {
            if (name.size() > device.size() && name.compare(0, device.size(), device) == 0 &&
                name[device.size()] == L'\\') {
                return drive + name.substr(device.size());
            }
        }
        if (!name.empty() && name[0] == L'\\') return L"\\\\?\\GLOBALROOT" + name;
        return name;
    }

private:
    std::vector<std::pair<std::wstring, std::wstring>> devices_;  // "\Device\HarddiskVolume2", "C:"
};

// The running programs' views, looked into once, and each view's file's identity.
struct RunningPrograms {
    std::vector<ProgramViews> programs = LookIntoRunningPrograms();
    ViewNames names;
    // By the view's name: the identity of its file, or none when it cannot be opened.
    std::map<std::u16string, std::pair<bool, FileIdentity>> identities;

    // Whether the view's file is the file `path` of identity `file` (or,
    // when either cannot be opened, of the same path).
    bool IsFile(const std::u16string& viewName, const std::u16string& path, const FileIdentity* file) {
        auto found = identities.find(viewName);
        if (found == identities.end()) {
            FileIdentity identity;
            const bool known = IdentityOf(names.Win32Path(viewName).c_str(), &identity);
            found = identities.emplace(viewName, std::make_pair(known, identity)).first;
        }
        if (file != nullptr && found->second.first) return found->second.second == *file;
        const std::wstring shown = names.Win32Path(viewName);
        return PathKey(std::u16string(shown.begin(), shown.end())) == PathKey(path);
    }
};

// Teskhost's, for its life, once looked into: a dry run is one moment.
RunningPrograms* running = nullptr;

RunningPrograms& TheRunningPrograms() {
    if (running == nullptr) running = new RunningPrograms;  // never freed: it lives as long as the process
    return *running;
}

// The programs, of those looked into, whose `views` (data views or images)
// hold the file that `isTheFile` tells, as `kind` holds it; and why those not
// looked into could not be.
Mappers FindHolders(const std::vector<ProgramViews>& programs, std::vector<std::u16string> ProgramViews::*views,
                    FileHold::Kind kind, const std::function<bool(const std::u16string&)>& isTheFile) {
    Mappers mappers;
    std::vector<const ProgramViews*> unseen;
    for (const ProgramViews& program : programs) {
        bool maps = false;
        for (const std::u16string& view : program.*views) maps = maps || isTheFile(view);
        if (maps) {
            mappers.heldBy += (mappers.heldBy.empty() ? "" : "; ") + HolderText(program);
            platform::Holder holder;
            holder.hold.kind = kind;
            holder.processId = program.process;
            holder.image = program.name;
            mappers.holders.push_back(std::move(holder));
        }
        if (!program.notLookedInto.empty() && !maps) unseen.push_back(&program);
    }
    if (unseen.empty()) return mappers;
    // The programs by why they could not be looked into, each reason once.
    std::vector<std::pair<std::string, std::vector<const ProgramViews*>>> byReason;
    for (const ProgramViews* program : unseen) {
        auto group = byReason.begin();
        while (group != byReason.end() && group->first != program->notLookedInto) ++group;
        if (group == byReason.end()) group = byReason.insert(group, {program->notLookedInto, {}});
        group->second.push_back(program);
    }
    for (const auto& [reason, named] : byReason) {
        mappers.notLookedInto += (mappers.notLookedInto.empty() ? "" : "; ") + reason + ": ";
        for (std::size_t i = 0; i < named.size() && i < kNamedAtMost; ++i) {
            mappers.notLookedInto += (i == 0 ? "" : ", ") + Listed(*named[i]);
        }
        if (named.size() > kNamedAtMost)
            mappers.notLookedInto += " and " + std::to_string(named.size() - kNamedAtMost) + " more";
    }
    return mappers;
}

// The running programs whose `views` hold the file `path`.
Mappers RunningHolders(const std::u16string& path, std::vector<std::u16string> ProgramViews::*views,
                       FileHold::Kind kind) {
    RunningPrograms& programs = TheRunningPrograms();
    FileIdentity identity;
    const bool known = IdentityOf(W(path), &identity);
    return FindHolders(programs.programs, views, kind, [&](const std::u16string& view) {
        return programs.IsFile(view, path, known ? &identity : nullptr);
    });
}

}  // namespace

Mappers FindMappers(const std::vector<ProgramViews>& programs,
                    const std::function<bool(const std::u16string&)>& isTheFile) {
    return FindHolders(programs, &ProgramViews::dataViews, FileHold::Kind::kMapped, isTheFile);
}

Mappers FindLoaders(const std::vector<ProgramViews>& programs,
                    const std::function<bool(const std::u16string&)>& isTheFile) {
    return FindHolders(programs, &ProgramViews::images, FileHold::Kind::kLoadedLibrary, isTheFile);
}

Mappers ProgramsThatMap(const std::u16string& path) {
    return RunningHolders(path, &ProgramViews::dataViews, FileHold::Kind::kMapped);
}

Mappers ProgramsThatLoad(const std::u16string& path) {
    return RunningHolders(path, &ProgramViews::images, FileHold::Kind::kLoadedLibrary);
}

}  // namespace platform::windows

namespace platform {

std::vector<ProgramNotLookedInto> ProgramsNotLookedInto() {
    std::vector<ProgramNotLookedInto> programs;
    if (windows::running == nullptr) return programs;  // none looked into yet
    for (const windows::ProgramViews& program : windows::running->programs) {
        if (program.notLookedInto.empty()) continue;
        programs.push_back({program.process, program.name, program.notLookedInto});
    }
    return programs;
}

void SetLookingTime(uint32_t milliseconds) { windows::lookingTimeMs = milliseconds; }

}  // namespace platform
