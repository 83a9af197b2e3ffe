// Placeholder until this part is written.
#include "platform/terminal/host_devices.h"
