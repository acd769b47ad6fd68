#include "vornsupt/VornThread.h"
