#include "vornsupt/VornService.h"
