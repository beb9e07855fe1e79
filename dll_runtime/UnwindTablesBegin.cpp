// UnwindTablesBegin.cpp - marks where the DLL's own unwind tables begin.
//
// Linked ahead of every other object of the DLL (only the C runtime's DLL
// start-up, dllcrt2.o, comes before it), so the label is the start of the
// unwind tables of all the DLL's code, the runtime's included, which run to
// the end of their section (FindUnwindEntry.cpp). It holds no code: the label
// is all there is.
asm(".section .eh_frame,\"dr\"\n"
    ".globl _qlffUnwindTablesBegin\n"
    "_qlffUnwindTablesBegin:\n"
    ".text\n");
