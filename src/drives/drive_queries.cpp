// Placeholder until this part is written.
#include "drives/drive_queries.h"
