// MachineRoot.h - the machine folder, and opening paths that can never leave it.
#pragma once

#include <cstddef>
#include <string>

#include "MachinePath.h"
#include "UniqueFd.h"

namespace platform::posix {

// The folder that TESKHOOK_ROOT names, opened as a directory; none when the
// variable is unset or empty or the folder cannot be opened.
UniqueFd OpenMachineRoot();

// Opens `relative` below the directory `base` with openat2 and
// RESOLVE_BENEATH: no "..", absolute path or symbolic link can lead outside
// `base`; such a path fails (EXDEV). An empty `relative` opens `base` itself.
// Where the kernel lacks openat2, no symbolic link is followed at all.
UniqueFd OpenBeneath(int base, const std::string& relative, int flags, unsigned mode = 0);

// The largest registry.reg the emulation reads; a larger one counts as none.
constexpr std::size_t kMaxRegistryFile = 64u << 20;

enum class RegistryFileRead { kRead, kNoRoot, kMissing, kNotAFile, kTooLarge, kUnreadable };

// Reads the machine's registry.reg into *bytes: confined to the machine
// folder, never blocking (anything but a regular file counts as no file),
// and at most kMaxRegistryFile bytes.
RegistryFileRead ReadMachineRegistryFile(std::string* bytes);

// Gives each component of `path` the name it has on disk, as NTFS finds
// names without regard to letter case: the exact name where the folder has
// an entry of that name, otherwise the entry whose name is the same under
// NTFS' comparison (the first in byte order, where a Linux folder holds
// several). From the first component that names nothing on, the rest stay as
// given: a new file takes the case it was given. `root` is the machine folder.
void ResolveNameCase(int root, MachinePath* path);

// A Windows path resolved to its parent folder inside the machine folder and
// its last component, which is not looked at yet.
struct ResolvedPath {
    UniqueFd root;
    UniqueFd parent;
    std::string leaf;
    MachinePath path;
};

// Maps `path`, finds its names as NTFS would (ResolveNameCase) and opens its
// parent folder beneath the machine folder. Fails
// (false, errno set) without a machine folder, for a path that does not map,
// for a drive itself (no component), and when the parent cannot be opened.
bool ResolveParent(const char16_t* path, ResolvedPath* resolved);

}  // namespace platform::posix
