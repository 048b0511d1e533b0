// SPDX-License-Identifier: MIT
// The public header compiles on its own as C++ with every warning an error,
// in each standard the build compiles this file with.
#include "tagtree.h"

#if __cplusplus >= 201103L
static_assert(noexcept(tagtree_create_node()), "the API does not throw");
#endif
