// registry_file_fuzzer.cpp - the emulation's reader of regedit files, on any bytes at all.
//
// Whatever the file, a refused one gives no key and says where, and a key
// that exists has every parent up to the root.
#include <cstdlib>
#include <string>

#include "posix/RegistryFile.h"

namespace {

using platform::posix::ReadRegistryKey;
using platform::posix::RegistryFileError;
using platform::posix::RegistryValues;

const std::u16string kPaths[] = {u"SOFTWARE\\Mozilla\\Mozilla Firefox\\3.6", u"SOFTWARE\\Mozilla\\Mozilla Firefox",
                                 u"SOFTWARE\\Mozilla", u"SOFTWARE", u""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    bool childExists = false;
    for (const std::u16string& path : kPaths) {
        std::optional<RegistryValues> key;
        RegistryFileError error;
        if (!ReadRegistryKey(bytes, path, &key, &error)) {
            if (key || error.reason.empty()) std::abort();  // refused: no key, and a reason
            return 0;
        }
        if (childExists && !key) std::abort();  // a key's parent exists too
        childExists = key.has_value();
    }
    return 0;
}
