// Placeholder until this part is written.
#include "verdict/verdict.h"
