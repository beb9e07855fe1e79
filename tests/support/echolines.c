/* echolines.c - a library with the hook's entry points that logs each property value as a line, for teskhost's tests.
 *
 * Byte for byte, so that a test can send the host any bytes as a log line; a phase returns the number that a property
 * named RESULT gives (0 without one), so that a test can have any result. It has no version and makes no file call.
 * Its functions are exported as a C library's are by default (MinGW exports them all). */
#include <stdlib.h>
#include <string.h>

#include "qlffhook.h"

int32_t QLFFHOOK_CALL TeskInstallerCustomHookInitSession(void) { return 0; }

int32_t QLFFHOOK_CALL TeskInstallerCustomHookProc(const PropertyEntry* propertyMap, int32_t entryMode,
                                                  int32_t installMode, uintptr_t unused, LogCallback log) {
    (void)entryMode;
    (void)installMode;
    (void)unused;
    int32_t result = 0;
    for (; propertyMap != 0 && propertyMap->Name != 0; ++propertyMap) {
        if (strcmp(propertyMap->Name, "RESULT") == 0) result = (int32_t)strtol(propertyMap->Value, 0, 10);
        if (log != 0) log(propertyMap->Value);
    }
    return result;
}

int32_t QLFFHOOK_CALL TeskInstallerCustomHookCloseSession(void) { return 0; }
