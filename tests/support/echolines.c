/* echolines.c - a library with the hook's entry points that logs each property value as a line, for teskhost's tests.
 *
 * Byte for byte, so that a test can send the host any bytes as a log line; a phase returns the number that a property
 * named RESULT gives (0 without one), so that a test can have any result, after waiting the seconds that a property
 * named WAIT gives, so that a test can end the run from outside while a phase runs. It has no version and makes no file
 * call. Its functions are exported as a C library's are by default (MinGW exports them all). */
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "qlffhook.h"

int32_t QLFFHOOK_CALL TeskInstallerCustomHookInitSession(void) { return 0; }

int32_t QLFFHOOK_CALL TeskInstallerCustomHookProc(const PropertyEntry* propertyMap, int32_t entryMode,
                                                  int32_t installMode, uintptr_t unused, LogCallback log) {
    (void)entryMode;
    (void)installMode;
    (void)unused;
    int32_t result = 0;
    unsigned seconds = 0;
    for (; propertyMap != 0 && propertyMap->Name != 0; ++propertyMap) {
        if (strcmp(propertyMap->Name, "RESULT") == 0) result = (int32_t)strtol(propertyMap->Value, 0, 10);
        if (strcmp(propertyMap->Name, "WAIT") == 0) seconds = (unsigned)strtoul(propertyMap->Value, 0, 10);
        if (log != 0) log(propertyMap->Value);
    }
#ifdef _WIN32
    Sleep(seconds * 1000);
#else
    while (seconds > 0) seconds = sleep(seconds);
#endif
    return result;
}

int32_t QLFFHOOK_CALL TeskInstallerCustomHookCloseSession(void) { return 0; }
