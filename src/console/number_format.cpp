// Placeholder until this part is written.
#include "console/number_format.h"
