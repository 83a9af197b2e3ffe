// Placeholder until this part is written.
#include "platform/host/drive_map.h"
