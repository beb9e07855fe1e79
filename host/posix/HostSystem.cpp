// HostSystem.cpp - teskhost's operating-system needs on POSIX: dlopen and the environment.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Cp1252.h"
#include "HostSystem.h"
#include "RunModel.h"
#include "posix/EmulatedMachine.h"
#include "posix/JournalLines.h"
#include "Unicode.h"

std::string Utf8Of(const std::u16string& text) { return platform::EncodeUtf8Replacing(text.data(), text.size()); }

bool KeepStandardStreamsTaken(MissingStandardStreams* missing) {
    bool* const missed[] = {&missing->input, &missing->output, &missing->error};
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
        *missed[descriptor] = true;
        // The lowest free number: this one, as those below it are taken.
        const int opened = open("/dev/null", O_RDWR);
        if (opened != descriptor) {
            if (opened >= 0) close(opened);
            return false;
        }
    }
    return true;
}

std::vector<std::string> ProgramCommandLine(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

unsigned long ThisProcessId() { return static_cast<unsigned long>(getpid()); }

bool RandomBytes(unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t got = getrandom(bytes, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void UseBinaryStandardStreams() {}

std::string DefaultLibraryPath() {
    std::string self(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", &self[0], self.size());
    if (length <= 0) {
        return "libqlffhook.so";
    }
    self.resize(static_cast<std::size_t>(length));
    return self.substr(0, self.find_last_of('/') + 1) + "libqlffhook.so";
}

namespace {

template <typename Function>
bool Resolve(void* library, const char* name, Function* function, std::string* error) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        *error = std::string("entry point ") + name + " not found";
        return false;
    }
    *function = reinterpret_cast<Function>(symbol);
    return true;
}

}  // namespace

bool LoadHookLibrary(const std::string& path, HookEntryPoints* entryPoints, std::string* error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "cannot load " + path;
        return false;
    }
    return Resolve(library, "TeskInstallerCustomHookInitSession", &entryPoints->initSession, error) &&
           Resolve(library, "TeskInstallerCustomHookProc", &entryPoints->proc, error) &&
           Resolve(library, "TeskInstallerCustomHookCloseSession", &entryPoints->closeSession, error);
}

bool SetMachineRoot(const std::string& root, std::string*) {
    setenv("TESKHOOK_ROOT", root.c_str(), 1);
    return true;
}

namespace {

namespace posix = platform::posix;

// Why the machine folder `folder` is unusable, or "".
std::string FolderProblem(const std::string& folder) {
    struct stat status;
    if (folder.empty()) return "the machine folder is an empty text";
    if (stat(folder.c_str(), &status) != 0) return "the machine folder '" + folder + "' does not exist";
    if (!S_ISDIR(status.st_mode)) return "the machine folder '" + folder + "' is not a folder";
    return "";
}

// Why the machine's registry.reg counts as no registry, or "" (a missing file
// is an empty registry: Firefox is not installed).
std::string RegistryProblem(const std::string& folder) {
    const std::string registry = folder + "/registry.reg";
    const posix::RegistryFileCheck check = posix::CheckMachineRegistryFile();
    switch (check.state) {
        case posix::RegistryFileState::kUsable:
            return "";
        case posix::RegistryFileState::kNoMachineFolder:
            return "the machine folder '" + folder + "' cannot be opened";
        case posix::RegistryFileState::kNotAFile:
            return registry + " is not a regular file";
        case posix::RegistryFileState::kTooLarge:
            return registry + " is larger than " + std::to_string(posix::MaxRegistryFileMiB()) + " MiB";
        case posix::RegistryFileState::kUnreadable:
            return registry + " cannot be read";
        case posix::RegistryFileState::kMalformed:
            break;
    }
    return (check.line > 0 ? registry + " line " + std::to_string(check.line) : registry) + ": " + check.reason;
}

}  // namespace

std::string MachineProblem() {
    const char* root = std::getenv("TESKHOOK_ROOT");
    if (root == nullptr) return "";  // no machine named: the hook sees an empty one, as asked
    const std::string folder = FolderProblem(root);
    if (!folder.empty()) return folder + ": the hook sees no registry and no drives";
    const std::string registry = RegistryProblem(root);
    return registry.empty() ? "" : registry + ": the hook sees no registry";
}

// ---------------------------------------------------------------- the report

namespace {

struct NoteSearch {
    uintptr_t address;  // inside the library
    std::string version;
};

// The version note of the object that holds `search->address`: name
// "qlffhook", type 1, in one of its PT_NOTE segments.
int FindVersionNote(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<NoteSearch*>(data);
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && search->address >= start && search->address - start < segment.p_memsz) {
            holds = true;
        }
    }
    if (!holds) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE) continue;
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the loader gives the segment's address as an integer
        const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr);
        const unsigned char* end = at + segment.p_memsz;
        while (end - at >= static_cast<std::ptrdiff_t>(sizeof(ElfW(Nhdr)))) {
            ElfW(Nhdr) header;
            std::memcpy(&header, at, sizeof header);
            const unsigned char* name = at + sizeof header;
            const unsigned char* text = name + ((header.n_namesz + 3) & ~3U);
            const unsigned char* next = text + ((header.n_descsz + 3) & ~3U);
            if (next > end) break;
            if (header.n_type == 1 && header.n_namesz == sizeof "qlffhook" &&
                std::memcmp(name, "qlffhook", sizeof "qlffhook") == 0 && header.n_descsz > 0) {
                search->version.assign(reinterpret_cast<const char*>(text), header.n_descsz - 1);
                return 1;
            }
            at = next;
        }
    }
    return 1;
}

std::string fileCallJournal;    // the emulation's journal of this run, or ""
std::size_t fileCallsRead = 0;  // bytes of it already read

}  // namespace

std::string LoadedLibraryVersion(const HookEntryPoints& entryPoints, VersionFrom* from) {
    NoteSearch search{reinterpret_cast<uintptr_t>(entryPoints.proc), ""};
    (void)dl_iterate_phdr(FindVersionNote, &search);
    *from = VersionFrom::kVersionNote;
    return search.version;
}

MachineDescription DescribeMachine() {
    MachineDescription machine;
    machine.emulation = true;
    if (const char* root = std::getenv("TESKHOOK_ROOT")) machine.root = root;
    machine.ansiCodePage = static_cast<int32_t>(platform::posix::MachineAnsiCodePageNumber());
    return machine;
}

bool LogLineText(const std::string& bytes, std::string* text) {
    if (platform::posix::MachineAnsiCodePageNumber() == 65001) {
        const std::u16string wide = platform::DecodeUtf8(bytes.data(), bytes.size());
        *text = platform::EncodeUtf8Replacing(wide.data(), wide.size());
        return *text == bytes;
    }
    const std::u16string wide = platform::DecodeCp1252(bytes);
    *text = platform::EncodeUtf8Replacing(wide.data(), wide.size());
    return platform::EncodeCp1252(wide.data(), wide.size()) == bytes;
}

bool StartRecordingFileCalls(const HookEntryPoints&, FileCallRecording* how, std::string* error) {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") + "/teskhost-calls-XXXXXX";
    const int fd = mkstemp(&path[0]);
    if (fd < 0) {
        *error = "no journal file for the emulation's file calls: " + path + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    fileCallJournal = path;
    fileCallsRead = 0;
    platform::posix::JournalFileCallsTo(path);
    // Read at each phase, removed at the end of the run.
    (void)std::atexit([] { (void)std::remove(fileCallJournal.c_str()); });
    *how = FileCallRecording::kEmulationJournal;
    return true;
}

std::vector<platform::FileCallRecord> RecordedFileCalls() {
    std::vector<platform::FileCallRecord> calls;
    if (fileCallJournal.empty()) return calls;
    std::ifstream in(fileCallJournal, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(fileCallsRead));
    std::string line;
    while (std::getline(in, line)) {
        fileCallsRead += line.size() + 1;
        platform::FileCallRecord call;
        if (platform::posix::ReadJournalLine(line, &call)) calls.push_back(std::move(call));
    }
    return calls;
}

namespace {

// The partial files of a report at `path` are named "FILE.partial-" and the
// process id of the run that writes each.
std::string PartialFileStem(const std::string& path) { return path + ".partial-"; }

// This run's hold on its partial file: a descriptor of its own open of the
// file, with an open file description lock on it, which no other descriptor's
// close ends (the report's stream is closed before it is put in place); -1
// when none is held.
int partialFileClaim = -1;

struct ::flock WholeFileWriteLock() {
    struct ::flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

// Ends this run's hold on its partial file, once it is in place or removed.
void LetGoOfPartialFile() {
    if (partialFileClaim >= 0) close(partialFileClaim);
    partialFileClaim = -1;
}

std::string ReportWrittenByAnother(const std::string& path, const std::string& process, const std::string& partial) {
    return "--json '" + path + "' is being written by another teskhost run (process " + process +
           "), whose partial report " + partial + " is there: two runs never write one report";
}

// Whether a process runs with the id `pid` (another user's too).
bool ProcessRuns(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

std::FILE* OpenReportFile(const std::string& path, std::string* temporary, std::string* error) {
    *temporary = PartialFileStem(path) + std::to_string(getpid());
    const int descriptor = open(temporary->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    struct stat status;
    const bool regular = descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (regular) {
        struct ::flock lock = WholeFileWriteLock();
        partialFileClaim = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
        // Where the file system keeps no locks, the process that the name gives stands for the hold.
        if (partialFileClaim >= 0) (void)fcntl(partialFileClaim, F_OFD_SETLK, &lock);
    }
    std::FILE* file = regular ? fdopen(descriptor, "wb") : nullptr;
    if (file == nullptr) {
        *error = "--json '" + path + "' cannot be written: " +
                 (descriptor >= 0 && !regular ? std::string("it opens no regular file") : std::strerror(errno));
        if (descriptor >= 0) {
            close(descriptor);
            unlink(temporary->c_str());
        }
        LetGoOfPartialFile();
    }
    return file;
}

std::string AnotherRunWritingTheReport(const std::string& path, const std::string& own) {
    namespace fs = std::filesystem;
    const fs::path stem = PartialFileStem(path);
    const std::string prefix = stem.filename().string();
    const fs::path folder = stem.has_parent_path() ? stem.parent_path() : fs::path(".");
    std::error_code failure;
    for (auto it = fs::directory_iterator(folder, failure); !failure && it != fs::end(it); it.increment(failure)) {
        const std::string name = it->path().filename().string();
        const std::string digits = name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : "";
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string partial = (folder / name).string();
        if (partial == own || name == fs::path(own).filename().string()) continue;
        const auto named = static_cast<pid_t>(std::stol(digits));
        const int descriptor = open(partial.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) continue;
        struct ::flock lock = WholeFileWriteLock();
        const bool locked = fcntl(descriptor, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        close(descriptor);
        if (locked || ProcessRuns(named)) return ReportWrittenByAnother(path, digits, partial);
        (void)unlink(partial.c_str());  // left by a run that was ended from outside
    }
    return "";
}

std::string FileBehindLinks(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path at = path;
    // As the system follows links: at most 40 of them.
    for (int links = 0; links < 40; ++links) {
        std::error_code failure;
        const fs::path target = fs::read_symlink(at, failure);
        if (failure) return at.string();
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return at.string();
}

bool IsReadOnlyFile(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES);
}

std::FILE* OpenFileToRead(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

namespace {

// What an interrupted run removes; set before the handler is installed, and
// never freed, as the handler may run while the process ends.
std::atomic<const char*> partialToRemove{nullptr};
std::atomic<const char*> reportToRemove{nullptr};
// The names once an interruption no longer removes them: kept here, never
// freed (the handler may have read one just before), and so never taken for
// a leak.
const char* namesNoLongerRemoved[2] = {nullptr, nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read in a signal handler");

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Async-signal-safe: unlink, then the signal's own end (SA_RESETHAND has
// put its default action back; raised here, it ends the process as the
// handler returns).
void RemoveReportAndEnd(int signal) {
    const int saved = errno;
    for (const std::atomic<const char*>* path : {&partialToRemove, &reportToRemove}) {
        const char* name = path->load();
        if (name != nullptr) (void)unlink(name);
    }
    (void)raise(signal);
    errno = saved;
}

}  // namespace

void RemoveReportIfInterrupted(const std::string& temporary, const std::string& path) {
    partialToRemove = strdup(temporary.c_str());
    reportToRemove = strdup(path.c_str());
    struct sigaction action = {};
    action.sa_handler = RemoveReportAndEnd;
    action.sa_flags = SA_RESETHAND;
    (void)sigemptyset(&action.sa_mask);
    for (const int signal : kInterruptions) (void)sigaddset(&action.sa_mask, signal);
    for (const int signal : kInterruptions) {
        struct sigaction before = {};
        // A signal that the caller has teskhost ignore stays ignored, as a shell's nohup asks.
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        (void)sigaction(signal, &action, nullptr);
    }
}

void KeepReportIfInterrupted() {
    namesNoLongerRemoved[0] = partialToRemove.exchange(nullptr);
    namesNoLongerRemoved[1] = reportToRemove.exchange(nullptr);
}

namespace {

// Gives the report `temporary` the mode of the file at `path` that it
// replaces, and its owner and group where this user may (root).
void KeepModeOf(const std::string& path, const std::string& temporary) {
    struct stat replaced;
    if (stat(path.c_str(), &replaced) != 0 || !S_ISREG(replaced.st_mode)) return;
    (void)chown(temporary.c_str(), replaced.st_uid, replaced.st_gid);
    (void)chmod(temporary.c_str(), replaced.st_mode & 07777);
}

}  // namespace

bool PutReportInPlace(const std::string& temporary, const std::string& path, bool complete, std::string* error) {
    bool placed = false;
    if (complete) {
        KeepModeOf(path, temporary);
        placed = std::rename(temporary.c_str(), path.c_str()) == 0;
        if (!placed) *error = "--json '" + path + "' cannot be written: " + std::strerror(errno);
    }
    if (!placed) unlink(temporary.c_str());
    LetGoOfPartialFile();
    return placed;
}

std::string WhyReportCannotReplace(const std::string&) { return ""; }

bool NamesAWindowsDevice(const std::string&) { return false; }

bool NamesAFileStream(const std::string&) { return false; }

std::vector<FolderOfTheRun> MachineFoldersOfTheRun(const HostOptions&) { return {}; }

namespace {

// Whether the path, with every link resolved, lies in `folder` or below it.
bool IsBelowByName(const std::string& path, const std::string& folder) {
    std::error_code failure;
    std::filesystem::path canonicalFolder = std::filesystem::weakly_canonical(folder, failure);
    if (failure) return false;
    if (!canonicalFolder.has_filename()) canonicalFolder = canonicalFolder.parent_path();  // "folder/"
    const std::filesystem::path file = std::filesystem::weakly_canonical(std::filesystem::absolute(path), failure);
    if (failure) return false;
    const auto [end, rest] = std::mismatch(canonicalFolder.begin(), canonicalFolder.end(), file.begin(), file.end());
    return end == canonicalFolder.end();
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the folder that would hold a file at `path` is `folder` or one in
// its tree, compared as files are (device and inode): a bind mount or any
// other name of such a folder is one of them. The tree is walked as the
// payload is, into no link.
bool IsInTreeByIdentity(const std::string& path, const std::string& folder) {
    struct stat holding;
    struct stat top;
    const std::filesystem::path parent = std::filesystem::absolute(path).parent_path();
    if (stat(parent.c_str(), &holding) != 0 || stat(folder.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) return false;
    if (SameFile(holding, top)) return true;
    std::error_code failure;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, failure);
         !failure && it != std::filesystem::recursive_directory_iterator(); it.increment(failure)) {
        struct stat entry;
        if (lstat(it->path().c_str(), &entry) == 0 && S_ISDIR(entry.st_mode) && SameFile(holding, entry)) return true;
    }
    return false;
}

}  // namespace

bool IsInFolder(const std::string& path, const std::string& folder) {
    return IsBelowByName(path, folder) || IsInTreeByIdentity(path, folder);
}

bool IsOnTheMachine(const std::string& path) {
    const char* root = std::getenv("TESKHOOK_ROOT");
    return root != nullptr && *root != '\0' && IsInFolder(path, root);
}
