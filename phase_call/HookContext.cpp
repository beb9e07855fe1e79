// HookContext.cpp - log forwarding and property lookup for one phase call.
#include "HookContext.h"

#include <cstring>

#if defined(__i386__) && defined(__GNUC__)
// The header asks for a __cdecl callback, but a 32-bit host may well declare
// it __stdcall (NSIS and Inno Setup default to it, WINAPI is a common choice),
// and such a callback pops its own argument: a caller that pops it too is
// left 4 bytes off after every line. So the call goes through this small
// frame, which takes its stack pointer back from its frame pointer, right for
// either convention. Its unwind information lets a throwing callback's
// exception pass through; and as a function known only by its declaration,
// callers keep their handlers around it.
extern "C" void CallHostCallback(::LogCallback callback, const char* text) __asm__("qlff_call_host_callback");
__asm__(
    ".text\n"
    "qlff_call_host_callback:\n"
    "    .cfi_startproc\n"
    "    pushl %ebp\n"
    "    .cfi_def_cfa_offset 8\n"
    "    .cfi_offset %ebp, -8\n"
    "    movl %esp, %ebp\n"
    "    .cfi_def_cfa_register %ebp\n"
    "    subl $4, %esp\n"   // with the argument, 16 bytes below the return address, as in an ordinary call
    "    pushl 12(%ebp)\n"  // text
    "    call *8(%ebp)\n"   // callback
    "    leave\n"           // whatever the callback popped
    "    .cfi_def_cfa %esp, 4\n"
    "    ret\n"
    "    .cfi_endproc\n");
#else
// Elsewhere there is one calling convention for the callback.
namespace {
void CallHostCallback(::LogCallback callback, const char* text) { callback(text); }
}  // namespace
#endif

void HookContext::Log(const char* text) const {
    if (LogCallback != nullptr) {
        CallHostCallback(LogCallback, text);
    }
}

void LogContained(const HookContext& context, const char* text) noexcept {
    try {
        context.Log(text);
    } catch (...) {  // NOLINT(bugprone-empty-catch): what the callback throws is swallowed (HookContext.h)
    }
}

bool HookContext::GetProperty(const char* name, const char** value) const {
    if (name == nullptr) {
        Log("NULL pointer passed as property name.");
        return false;
    }
    if (value == nullptr) {
        Log("NULL pointer passed for property name.");
        return false;
    }
    if (PropertyMap == nullptr) {
        Log("Property map is not initialized.");
        return false;
    }
    for (const PropertyEntry* entry = PropertyMap; entry->Name != nullptr; ++entry) {
        if (std::strcmp(entry->Name, name) == 0) {
            *value = entry->Value;
            return true;
        }
    }
    return false;
}
