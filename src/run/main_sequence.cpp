// Placeholder until this part is written.
#include "run/program.h"
