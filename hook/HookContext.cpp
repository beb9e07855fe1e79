// HookContext.cpp - log forwarding and property lookup for one phase call.
#include "HookContext.h"

#include <cstring>

namespace {

#if defined(__i386__) && defined(__GNUC__)
// The header asks for a __cdecl callback, but a 32-bit host may well declare
// it __stdcall (NSIS and Inno Setup default to it, WINAPI is a common choice),
// and such a callback pops its own argument: a caller that pops it too is
// left 4 bytes off after every line. So the stack pointer is kept in a
// callee-saved register across the call and put back afterwards, which is
// right for either convention. The frame pointer keeps the unwind information
// of this frame valid while the callback runs, should it throw.
__attribute__((noinline, optimize("no-omit-frame-pointer"))) void CallHostCallback(::LogCallback callback,
                                                                                   const char* text) {
    __asm__ volatile(
        "movl %%esp, %%ebx\n\t"
        "subl $12, %%esp\n\t"  // the argument then completes a 16-byte block, as in an ordinary call
        "pushl %[text]\n\t"
        "call *%[callback]\n\t"
        "movl %%ebx, %%esp"
        :
        : [callback] "r"(callback), [text] "r"(text)
        : "eax", "ecx", "edx", "ebx", "memory", "cc"
#if defined(__SSE__)
          , "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#endif
    );
}
#else
// Elsewhere there is one calling convention for the callback.
void CallHostCallback(::LogCallback callback, const char* text) { callback(text); }
#endif

}  // namespace

void HookContext::Log(const char* text) const {
    if (LogCallback != nullptr) {
        CallHostCallback(LogCallback, text);
    }
}

void LogContained(const HookContext& context, const char* text) noexcept {
    try {
        context.Log(text);
    } catch (...) {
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
