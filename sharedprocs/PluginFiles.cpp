// PluginFiles.cpp - copying and deleting the plug-in library, deleting the old extension folder.
//
// Each step builds its path in a string of its own from the two directory
// strings, makes one platform call that does its work and logs one outcome
// line. The copy is then made writable where it came read-only.
#include <memory>

#include "Platform.h"
#include "SharedProcs.h"

namespace SharedProcs {

namespace {

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// A copy carries its source's attributes: from read-only media, a read-only
// plug-in, which no uninstall could delete and no repair write over. The
// copy in Firefox is the hook's own, so it never stays read-only. Whether
// that succeeds changes nothing of the step's result: the plug-in is in place.
void NeverReadOnly(const std::u16string& path) {
    const uint32_t attributes = platform::FileAttributesOf(path.c_str());
    if (attributes == platform::kInvalidFileAttributes || (attributes & platform::kFileAttributeReadOnly) == 0) return;
    const uint32_t writable = attributes & ~platform::kFileAttributeReadOnly;
    (void)platform::ChangeFileAttributes(path.c_str(), writable != 0 ? writable : platform::kFileAttributeNormal);
}

}  // namespace

bool IsAbsoluteSource(const std::u16string& folder) {
    if (folder.size() >= 3 && IsDriveLetter(folder[0]) && folder[1] == u':' &&
        (folder[2] == u'\\' || folder[2] == u'/')) {
        return true;
    }
    if (folder.compare(0, 2, u"\\\\") != 0) return false;
    const std::size_t serverEnd = folder.find(u'\\', 2);
    return serverEnd != std::u16string::npos && serverEnd > 2 && serverEnd + 1 < folder.size() &&
           folder[serverEnd + 1] != u'\\';
}

int32_t InstallFirefoxPlugin(const HookContext& context) {
    LogLine(context, text::kCopyEntry);
    // Without INSTALLDIR, or with one that is not absolute, there is no
    // trustworthy source, and no copy is tried.
    if (!IsAbsoluteSource(QL_FFPluginDIR)) {
        LogLine(context, text::kCopyFailed);
        return 0;
    }
    std::u16string source = QL_FFPluginDIR;
    source += text::kPluginFile;
    int32_t copied = 0;
    {
        const std::u16string destination = FirefoxInstallDIR + text::kFirefoxPluginFile;
        copied = platform::CopyFileTo(source.c_str(), destination.c_str(), false);
        if (copied != 0) NeverReadOnly(destination);
    }
    if (copied == 0) {
        LogLine(context, text::kCopyFailed);
        return 0;
    }
    LogLine(context, text::kCopyDone);
    return 1;
}

int32_t UninstallFirefoxPlugin(const HookContext& context) {
    LogLine(context, text::kDeleteEntry);
    std::u16string path = FirefoxInstallDIR;
    path += text::kFirefoxPluginFile;
    const int32_t deleted = platform::DeleteOneFile(path.c_str());
    LogLine(context, deleted == 1 ? text::kDeleteDone : text::kDeleteFailed);
    return deleted;
}

int32_t UninstallFirefoxExtn(const HookContext& context) {
    LogLine(context, text::kExtnEntry);
    std::u16string path = FirefoxInstallDIR;
    path += text::kExtensionsFolder;
    path += text::kOldExtensionId;
    // The shells that follow a link would delete what it leads to, and
    // Wine's, given a path too long, the current folder's files: outside
    // Firefox. Such a tree stays, and the step fails.
    if (platform::TreeHoldsLinkOrLongPath(path.c_str())) {
        LogLine(context, text::kExtnFailed);
        return 0;
    }
    int32_t result = 0;
    {
        // The shell reads a list of paths ended by an empty one: the path,
        // its NUL, and one more NUL.
        const std::size_t n = path.size();
        const std::unique_ptr<char16_t[]> list(new char16_t[n + 2]);
        std::char_traits<char16_t>::copy(list.get(), path.c_str(), n + 1);
        list[n] = u'\0';
        list[n + 1] = u'\0';
        platform::FileOperation request;
        request.ownerWindow = nullptr;
        request.function = platform::kFoDelete;
        request.from = list.get();
        request.to = nullptr;
        // No progress, no question, and no error dialog: the folder is often
        // already gone, and an unattended install has nobody to click one away.
        request.flags = platform::kFofSilent | platform::kFofNoConfirmation | platform::kFofNoErrorUi;
        request.anyOperationsAborted = 0;
        request.nameMappings = nullptr;
        request.progressTitle = nullptr;
        result = platform::RunFileOperation(&request);
    }
    if (result != 0) {
        LogLine(context, text::kExtnFailed);
        return 0;
    }
    LogLine(context, text::kExtnDone);
    return 1;
}

}  // namespace SharedProcs
