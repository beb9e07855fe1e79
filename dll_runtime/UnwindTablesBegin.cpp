// UnwindTablesBegin.cpp - marks where the DLL's own unwind tables begin.
//
// Linked ahead of every other object of the DLL, so the label is the start
// of the unwind tables of all the DLL's code, the runtime's included, which
// end at a zero length or at the section's end. It holds no code: the label
// is all there is.
asm(".section .eh_frame,\"dr\"\n"
    ".globl _qlffUnwindTablesBegin\n"
    "_qlffUnwindTablesBegin:\n"
    ".text\n");
