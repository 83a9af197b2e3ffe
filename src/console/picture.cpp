// Placeholder until this part is written.
#include "console/picture.h"
