// SPDX-License-Identifier: MIT
// A library that takes 8 bytes of the process's static TLS when loaded (an
// initial-exec thread-local): the static TLS probe loads copies of it until
// glibc has none left to give.
__attribute__((tls_model("initial-exec"))) __thread long tagtree_tls_hog_value;

long tagtree_tls_hog_touch(void)
{
    return ++tagtree_tls_hog_value;
}
