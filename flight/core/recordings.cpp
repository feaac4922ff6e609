#include "flight/core/recordings.h"

// Recordings and screenshots are written with the rest of this file; until
// then nothing is saved.
void save_screenshot() {}
