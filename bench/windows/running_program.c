/* running_program.c - a small running program for the dry run's benchmark: it maps the files it is given, then sleeps
 * (or, busy, keeps a processor busy).
 *
 * Usage: running_program [--busy] SECONDS [FILE...]
 * Each FILE is mapped as a virus scanner maps it: a view of it as data, its
 * handles closed. "ready" on standard output once every view is there; the
 * program ends after SECONDS, sleeping until then or, with --busy, running. */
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
    int first = 1;
    const int busy = argc > 1 && wcscmp(argv[1], L"--busy") == 0;
    DWORD started;
    DWORD seconds;
    if (busy) ++first;
    if (argc < first + 1) {
        fputs("usage: running_program [--busy] SECONDS [FILE...]\n", stderr);
        return 2;
    }
    seconds = (DWORD)_wtoi(argv[first]);
    for (i = first + 1; i < argc; ++i) {
        if (!MapView(argv[i])) {
            fprintf(stderr, "running_program: cannot map %ls: error %lu\n", argv[i], GetLastError());
            return 1;
        }
    }
    puts("ready");
    fflush(stdout);
    if (!busy) {
        Sleep(seconds * 1000);
        return 0;
    }
    started = GetTickCount();
    while (GetTickCount() - started < seconds * 1000) {
        volatile unsigned long turns = 0;
        while (turns < 1000000) ++turns;
    }
    return 0;
}
