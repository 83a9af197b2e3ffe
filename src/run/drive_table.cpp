// Placeholder until this part is written.
#include "run/drive_table.h"
