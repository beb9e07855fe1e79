/* many_regions_program.c - a running program with many regions of memory, for the tests of a dry run that looks
 * into every running program: looking into it takes one question per region. Usage: many_regions_program REGIONS;
 * it prints "ready" once they are made, and waits until it is ended. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
    const long regions = argc > 1 ? strtol(argv[1], NULL, 10) : 1000;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const SIZE_T page = system.dwPageSize;
    /* One reservation; every other page committed, its neighbours left reserved: a region each. */
    char* base = VirtualAlloc(NULL, (SIZE_T)regions * 2 * page, MEM_RESERVE, PAGE_NOACCESS);
    if (base == NULL) return 1;
    for (long i = 0; i < regions; ++i) {
        if (VirtualAlloc(base + (SIZE_T)i * 2 * page, page, MEM_COMMIT, PAGE_READWRITE) == NULL) return 1;
    }
    printf("ready\n");
    fflush(stdout);
    for (;;) Sleep(1000);
}
