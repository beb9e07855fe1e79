/* running_program.c - a small running program for the dry run's benchmark: it maps the files it is given, then sleeps.
 *
 * Usage: running_program SECONDS [FILE...]
 * Each FILE is mapped as a virus scanner maps it: a view of it as data, its
 * handles closed. "ready" on standard output once every view is there; the
 * program ends after SECONDS. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

static int MapView(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    HANDLE section;
    const void* view;
    if (file == INVALID_HANDLE_VALUE) return 0;
    section = CreateFileMappingW(file, NULL, PAGE_READONLY, 0, 0, NULL);
    CloseHandle(file);
    if (section == NULL) return 0;
    view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(section);
    return view != NULL; /* never unmapped: the view lives as long as the program */
}

int wmain(int argc, wchar_t** argv) {
    int i;
    if (argc < 2) {
        fputs("usage: running_program SECONDS [FILE...]\n", stderr);
        return 2;
    }
    for (i = 2; i < argc; ++i) {
        if (!MapView(argv[i])) {
            fprintf(stderr, "running_program: cannot map %ls: error %lu\n", argv[i], GetLastError());
            return 1;
        }
    }
    puts("ready");
    fflush(stdout);
    Sleep((DWORD)_wtoi(argv[1]) * 1000);
    return 0;
}
