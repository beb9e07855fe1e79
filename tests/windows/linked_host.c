/* linked_host.c - a host that links the hook through an import library, as
 * a C installer does instead of calling LoadLibrary: the loader must find
 * qlffhook.dll and resolve all three entry points by their names. Exits 0
 * only if each answers as the header says. */
#include <stdio.h>
#include <string.h>

#include "qlffhook.h"

static int line_count;
static char lines[2][128];

static void QLFFHOOK_CALL record_line(const char* line) {
    if (line_count < 2) snprintf(lines[line_count], sizeof lines[0], "%s", line);
    line_count++;
}

static int expect(int ok, const char* what) {
    if (!ok) fprintf(stderr, "linked_host: FAILED: %s\n", what);
    return ok ? 0 : 1;
}

int main(void) {
    PropertyEntry no_properties[] = {{NULL, NULL}};
    int failures = 0;

    failures += expect(TeskInstallerCustomHookInitSession() == 0, "init session returns 0");
    failures += expect(TeskInstallerCustomHookProc(no_properties, EntryMode_SessionOpen, InstallMode_Install, 0,
                                                   record_line) == HookResult_Success,
                       "session-open of an install returns 0");
    failures += expect(TeskInstallerCustomHookProc(no_properties, EntryMode_SessionOpen, 7, 0, record_line) ==
                           HookResult_UnsupportedInstallMode,
                       "install mode 7 returns 3");
    failures += expect(TeskInstallerCustomHookCloseSession() == 0, "close session returns 0");

    failures += expect(line_count == 2, "two log lines");
    failures += expect(strcmp(lines[0], "In InstallSessionOpenProc") == 0, "first line: In InstallSessionOpenProc");
    failures += expect(strcmp(lines[1], "Unsupported install mode specified.") == 0,
                       "second line: Unsupported install mode specified.");
    if (failures == 0) printf("linked_host: all three entry points resolved and answered\n");
    return failures == 0 ? 0 : 1;
}
