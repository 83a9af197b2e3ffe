// Placeholder until this part is written.
#include "platform/dos_services.h"
