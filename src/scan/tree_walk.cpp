// Placeholder until this part is written.
#include "scan/tree_walk.h"
