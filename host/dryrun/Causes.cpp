// Causes.cpp - the cause of each failing step of a dry run: the last predicted call, or the registry read again.
#include "dryrun/Causes.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "FileHolds.h"
#include "FixedTexts.h"
#include "HostSystem.h"
#include "Platform.h"
#include "WindowsErrors.h"
#include "dryrun/DryRun.h"

namespace dryrun {

namespace {

namespace text = SharedProcs::text;
const char* const kPrefix = SharedProcs::LogPrefix;
const char16_t* const kAppPaths = text::kAppPathsKey;
const char16_t* const kMozilla = text::kMozillaKey;

std::optional<std::string> installDirValue;

std::string KeyName(const char16_t* key) { return "HKEY_LOCAL_MACHINE\\" + Utf8Of(key); }

// The step, and the call it made: "UninstallFirefoxPlugin: deleting C:\...".
std::string StepAndCall(const char* step, const char* doing, const Prediction& last) {
    std::string what = std::string(step) + ": " + doing + Utf8Of(last.path);
    if (last.call == Prediction::Call::kCopy) what += " to " + Utf8Of(last.target);
    return what;
}

// What a step's call did, in the words of its cause.
const char* Doing(Prediction::Call call) {
    switch (call) {
        case Prediction::Call::kCopy:
            return "copying ";
        case Prediction::Call::kTreeDelete:
            return "deleting the folder ";
        case Prediction::Call::kDelete:
            break;
    }
    return "deleting ";
}

std::string FileCause(const char* step) {
    const Prediction* last = LastPrediction();
    if (last == nullptr) return std::string(step) + ": no call was made";
    return CauseOfCall(step, *last);
}

std::string CopyCause() {
    if (LastPrediction() != nullptr) return FileCause("InstallFirefoxPlugin");
    if (!installDirValue) return "InstallFirefoxPlugin: no INSTALLDIR property, so no copy is tried";
    return "InstallFirefoxPlugin: INSTALLDIR '" + *installDirValue +
           "' is not an absolute folder (X:\\... or \\\\server\\share\\...), so no copy is tried";
}

// `missingMeans`: what a missing key says, or null.
std::string RegistryCause(const char* step, const char16_t* key, const char16_t* value, bool opening,
                          const char* missingMeans) {
    const RegistryRead read = ReadRegistryAgain(key, value);
    if (opening) {
        std::string cause = std::string(step) + ": opening " + KeyName(key) + ": " + platform::DescribeError(read.open);
        if (read.open == platform::kErrorFileNotFound && missingMeans != nullptr)
            cause += std::string(": ") + missingMeans;
        return cause;
    }
    std::string cause = std::string(step) + ": reading \"" + Utf8Of(value) + "\" of " + KeyName(key) + ": " +
                        platform::DescribeError(read.query);
    if (read.query == platform::kErrorMoreData) cause += " (more than 255 bytes: 127 characters or more)";
    return cause;
}

// HKLM's `key` opened for reading, the open's answer in read->open; null where it does not open.
platform::UniqueRegistryKey OpenToRead(const char16_t* key, RegistryRead* read) {
    platform::RegistryKey handle = nullptr;
    read->open = platform::OpenRegistryKey(platform::RegistryRoot::LocalMachine, key, 0, platform::kKeyRead, &handle);
    return platform::UniqueRegistryKey(read->open == 0 ? handle : nullptr);
}

// Opens `key` to read, and where it opens, has `query` read the value from
// it into the same RegistryRead; the key is closed after.
template <typename Query>
RegistryRead ReadFromKey(const char16_t* key, Query query) {
    RegistryRead read;
    const platform::UniqueRegistryKey owner = OpenToRead(key, &read);
    if (owner) query(owner.get(), &read);
    return read;
}

}  // namespace

std::string CauseOfCall(const std::string& step, const Prediction& call) {
    // The holders named where they are known: whoever holds the file, a
    // running Firefox or any other program.
    const std::string why = platform::WhyWithHolders(call.answer);
    std::string cause =
        StepAndCall(step.c_str(), Doing(call.call), call) + ": " + platform::DescribeError(call.answer.error, why);
    if (!call.answer.unknown.empty()) cause += " (not knowable without doing it: " + call.answer.unknown + ")";
    return cause;
}

RegistryRead ReadRegistryAgain(const char16_t* key, const char16_t* value) {
    return ReadFromKey(key, [value](platform::RegistryKey handle, RegistryRead* read) {
        char16_t buffer[130] = {};
        uint32_t size = 255;
        uint32_t type = platform::kRegSz;
        read->query = platform::QueryRegistryValue(handle, value, &type, buffer, &size);
        if (read->query == 0) read->text = buffer;
    });
}

RegistryRead ReadRegisteredValue(const char16_t* key, const char16_t* value) {
    return ReadFromKey(key, [value](platform::RegistryKey handle, RegistryRead* read) {
        uint32_t size = 0;
        read->query = platform::QueryRegistryValue(handle, value, nullptr, nullptr, &size);
        if (read->query != 0) return;
        // Room for a NUL unit after text that has none, and whole units.
        std::u16string units(size / 2 + 2, u'\0');
        read->query = platform::QueryRegistryValue(handle, value, nullptr, &units[0], &size);
        if (read->query != 0) return;
        read->bytes.assign(reinterpret_cast<const char*>(units.data()), size);
        read->text = units.substr(0, units.find(u'\0'));  // up to its first NUL, as the text reads
    });
}

void SetInstallDir(const std::string* installDir) {
    installDirValue = installDir != nullptr ? std::optional<std::string>(*installDir) : std::nullopt;
}

std::string CauseOf(const std::string& line) {
    if (line.compare(0, std::strlen(kPrefix), kPrefix) != 0) return "";
    const std::string message = line.substr(std::strlen(kPrefix));
    // A step's entry line: what is predicted from here on is that step's.
    if (message.compare(0, 13, "SharedProcs::") == 0) {
        ForgetLastPrediction();
        return "";
    }
    // The registry steps' failure lines, and what each read.
    struct RegistryFailure {
        const char* line;
        const char* step;
        const char16_t* key;
        const char16_t* value;
        bool opening;              // the key did not open; otherwise the value was not read
        const char* missingMeans;  // what a missing key says, or null
    };
    static const RegistryFailure registryFailures[] = {
        {text::kSearchNoKey, "SearchForFirefoxPath", kAppPaths, text::kAppPathsValue, true,
         "Firefox is not registered"},
        {text::kSearchNoValue, "SearchForFirefoxPath", kAppPaths, text::kAppPathsValue, false, nullptr},
        {text::kVersionNoKey, "VerifyFirefoxVersion", kMozilla, text::kVersionValue, true, nullptr},
        {text::kVersionNoValue, "VerifyFirefoxVersion", kMozilla, text::kVersionValue, false, nullptr},
    };
    for (const RegistryFailure& failure : registryFailures) {
        if (message == failure.line)
            return RegistryCause(failure.step, failure.key, failure.value, failure.opening, failure.missingMeans);
    }
    if (message == text::kVersionUnsupported) {
        return "VerifyFirefoxVersion: the version \"" + Utf8Of(ReadRegistryAgain(kMozilla, text::kVersionValue).text) +
               "\" does not begin with the digit 3";
    }
    if (message == text::kCopyFailed) return CopyCause();
    if (message == text::kDeleteFailed) return FileCause("UninstallFirefoxPlugin");
    if (message == text::kExtnFailed) return FileCause("UninstallFirefoxExtn");
    return "";
}

std::string DoubtOf(const std::string& line) {
    if (line.compare(0, std::strlen(kPrefix), kPrefix) != 0) return "";
    const std::string message = line.substr(std::strlen(kPrefix));
    struct Success {
        const char* line;
        const char* step;
        const char* doing;
    };
    static const Success successes[] = {
        {text::kCopyDone, "InstallFirefoxPlugin", "copying "},
        {text::kDeleteDone, "UninstallFirefoxPlugin", "deleting "},
        {text::kExtnDone, "UninstallFirefoxExtn", "deleting the folder "},
    };
    const Prediction* last = LastPrediction();
    if (last == nullptr || last->answer.unknown.empty()) return "";
    for (const Success& success : successes) {
        if (message == success.line) {
            return StepAndCall(success.step, success.doing, *last) +
                   ": predicted to succeed, but not knowable without doing it: " + last->answer.unknown;
        }
    }
    return "";
}

}  // namespace dryrun
