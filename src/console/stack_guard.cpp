// Placeholder until this part is written.
#include "console/stack_guard.h"
