/* spinning_program.c - a program that only runs, for the test of a dry run beside a program that cannot answer. */
int main(void) {
    volatile unsigned long turns = 0;
    for (;;) ++turns;
}
