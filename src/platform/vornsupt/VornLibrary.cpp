#include "vornsupt/VornLibrary.h"
