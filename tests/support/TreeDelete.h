// TreeDelete.h - the tests' shell file operations through the platform: a list of paths, and the call on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform.h"

// The flags the plug-in work passes to a tree delete, and the same without FOF_NOERRORUI.
constexpr uint16_t kPluginWorkFlags =
    static_cast<uint16_t>(platform::kFofSilent | platform::kFofNoConfirmation | platform::kFofNoErrorUi);
constexpr uint16_t kSilentFlags = static_cast<uint16_t>(platform::kFofSilent | platform::kFofNoConfirmation);

// The shell's form of a list of paths: each ended by a NUL, and one more NUL after the last.
inline std::u16string ListOf(const std::vector<std::u16string>& paths) {
    std::u16string list;
    for (const std::u16string& path : paths) list += path + u'\0';
    return list + u'\0';
}

// The shell's answer to `function` (FO_DELETE unless said) on the paths of `list` with `flags`.
inline int32_t RunFileOperationOn(const std::u16string& list, uint16_t flags, uint32_t function = platform::kFoDelete) {
    platform::FileOperation request;
    request.function = function;
    request.from = list.c_str();
    request.flags = flags;
    return platform::RunFileOperation(&request);
}
