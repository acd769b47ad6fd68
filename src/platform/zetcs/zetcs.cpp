#include "zetcs/zetcs.h"
