/* hookless.c - a loadable library without the hook's entry points, for teskhost's tests. */
/* Exported so that the library has a symbol of its own, and no hook. */
int hookless_marker(void) { return 1; }  // NOLINT(misc-use-internal-linkage): the library's one export
