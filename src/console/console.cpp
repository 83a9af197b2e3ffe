// Placeholder until this part is written.
#include "console/console.h"
