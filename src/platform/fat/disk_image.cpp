// Placeholder until this part is written.
#include "platform/fat/disk_image.h"
