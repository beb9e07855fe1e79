// HostSystem.cpp - teskhost's operating-system needs on POSIX: dlopen and the environment.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "HostSystem.h"
#include "posix/FilesInUse.h"
#include "posix/MachineRoot.h"
#include "posix/RegistryFile.h"
#include "Unicode.h"

std::string Utf8Of(const std::u16string& text) {
    std::u16string sound = text;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const char16_t unit = sound[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < sound.size() && sound[i + 1] >= 0xDC00 && sound[i + 1] <= 0xDFFF) {
            ++i;
        } else if (high || low) {
            sound[i] = platform::kReplacementCharacter;
        }
    }
    std::string utf8;
    platform::EncodeUtf8(sound.data(), sound.size(), &utf8);
    return utf8;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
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
    std::string bytes;
    switch (posix::ReadMachineRegistryFile(&bytes)) {
        case posix::RegistryFileRead::kRead:
            break;
        case posix::RegistryFileRead::kMissing:
            return "";
        case posix::RegistryFileRead::kNoRoot:
            return "the machine folder '" + folder + "' cannot be opened";
        case posix::RegistryFileRead::kNotAFile:
            return registry + " is not a regular file";
        case posix::RegistryFileRead::kTooLarge:
            return registry + " is larger than " + std::to_string(posix::kMaxRegistryFile >> 20) + " MiB";
        case posix::RegistryFileRead::kUnreadable:
            return registry + " cannot be read";
    }
    std::optional<posix::RegistryValues> key;
    posix::RegistryFileError error;
    if (posix::ReadRegistryKey(bytes, u"", &key, &error)) return "";
    return (error.line > 0 ? registry + " line " + std::to_string(error.line) : registry) + ": " + error.reason;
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

namespace {

// teskhost's holds end with its run, as a program's end closes its handles:
// the names deleted while it held them go now (DeletePending.h).
void EndHolds() {
    unsetenv(posix::kInUseVariable);
    (void)posix::FilesInUse::OfMachine();
}

}  // namespace

bool HoldFiles(const std::vector<HeldFile>& holds, std::string* error) {
    const char* listed = std::getenv(posix::kInUseVariable);
    std::string list = listed != nullptr ? listed : "";
    for (const HeldFile& held : holds) {
        const std::string option = OptionOf(held.hold);
        const bool folderWanted = held.hold.kind == platform::FileHold::Kind::kOpenFolder;
        const std::u16string wide = platform::DecodeUtf8(held.path.data(), held.path.size());
        posix::ResolvedPath resolved;
        struct stat status;
        if (!posix::ResolveParent(wide.c_str(), &resolved) ||
            fstatat(resolved.parent.get(), resolved.leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            *error = option + " '" + held.path + "' names no " + (folderWanted ? "folder" : "file") + " of the machine";
            return false;
        }
        const bool isFolder = S_ISDIR(status.st_mode);
        if (isFolder != folderWanted) {
            *error = option + " '" + held.path + "' names no " +
                     (folderWanted ? "folder: it is a file" : "file: it is a folder");
            return false;
        }
        if (held.path.find('\n') != std::string::npos) {
            *error = option + " '" + held.path + "' holds a line break";
            return false;
        }
        list += platform::HoldLine(held.hold, held.path) + "\n";
    }
    setenv(posix::kInUseVariable, list.c_str(), 1);
    if (!holds.empty()) (void)std::atexit(EndHolds);
    return true;
}
