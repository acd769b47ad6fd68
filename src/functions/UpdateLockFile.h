#pragma once

// Kept for the includes that still name it; the names live in the vocabulary.
#include "vocabulary/Locations.h"
