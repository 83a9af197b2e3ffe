// Placeholder until this part is written.
#include "options/options.h"
