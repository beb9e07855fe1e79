// UnwindTablesBegin.cpp - marks where the DLL's own unwind tables begin.
//
// Linked ahead of every other object of the DLL (only MinGW's start-up files
// come before it), so the label is the start of the unwind tables of all the
// DLL's code, the runtime's included, up to the end marker of crtend.o. It
// holds no code: the label is all there is.
asm(".section .eh_frame,\"dr\"\n"
    ".globl _qlffUnwindTablesBegin\n"
    "_qlffUnwindTablesBegin:\n"
    ".text\n");
