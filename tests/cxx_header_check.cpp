// The public header compiles on its own as C++ with every warning an error.
#include "tagtree.h"

static_assert(noexcept(tagtree_create_node()), "the API does not throw");
