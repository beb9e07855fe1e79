// exit_call_host.cpp - a host that calls a phase of libqlffhook.so as the process exits, after the library's clean-up.
//
// Exit functions run the last registered first. The library's static
// destructors are registered as it is initialized, and run by the dynamic
// linker's exit function, registered after that. This host registers its
// exit function before any library is initialized (.preinit_array), and for
// no library in particular (a null DSO handle: not run with the program's
// own destructors), so it runs after the library's destructors.
// The phase called there must find the library's process-wide strings whole:
// freed memory would show as glibc's double-free abort, and under valgrind
// or AddressSanitizer as an invalid free. It reads no machine (TESKHOOK_ROOT
// is unset: no key opens). What the host saw goes to standard output as
// "name: value" lines, for exit_call_test.
#include <cxxabi.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qlffhook.h"

namespace {

unsigned gLines = 0;
char gSourceLine[512];

void RecordLine(const char* line) {
    ++gLines;
    if (std::strstr(line, "Source Files are at:") != nullptr) {
        (void)std::snprintf(gSourceLine, sizeof gSourceLine, "%s", line);  // cut short at worst
    }
}

// The pre-payload phase of an install with `installDir`: it sets QL_FFPluginDIR, then finds no Firefox.
int32_t RunPhase(const char* installDir) {
    const PropertyEntry properties[] = {{"INSTALLDIR", installDir}, {nullptr, nullptr}};
    gLines = 0;
    gSourceLine[0] = '\0';
    return TeskInstallerCustomHookProc(properties, EntryMode_PrePayload, InstallMode_Install, 0, RecordLine);
}

// Straight to the descriptor: the C library's streams may be closed by now.
void Say(const char* name, const char* value) {
    char text[700];
    const int length = std::snprintf(text, sizeof text, "%s: %s\n", name, value);
    if (length > 0 && write(STDOUT_FILENO, text, static_cast<std::size_t>(length)) < 0) std::_Exit(2);
}

void Say(const char* name, unsigned long value) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%lu", value);  // always fits
    Say(name, text);
}

bool gCallAtExit = false;

void CallAPhaseAtExit(void*) {
    if (!gCallAtExit) return;
    Say("exit call", static_cast<unsigned long>(RunPhase("/opt/Corvane at the exit")));
    Say("exit call lines", gLines);
    Say("exit call source line", gSourceLine);
}

void RegisterBeforeTheLibrary() {
    if (abi::__cxa_atexit(CallAPhaseAtExit, nullptr, nullptr) != 0) std::_Exit(2);
}

__attribute__((section(".preinit_array"), used)) void (*const kRegisterBeforeTheLibrary)() = RegisterBeforeTheLibrary;

}  // namespace

int main() {
    if (unsetenv("TESKHOOK_ROOT") != 0) return 2;
    Say("first call", static_cast<unsigned long>(RunPhase("/opt/Corvane before the exit")));
    Say("first call lines", gLines);
    gCallAtExit = true;
    return 0;
}
