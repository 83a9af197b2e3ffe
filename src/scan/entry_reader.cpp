// Placeholder until this part is written.
#include "scan/entry_reader.h"
