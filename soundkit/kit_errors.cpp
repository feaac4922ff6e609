// The kit's error texts and its reset.
#include "soundkit/kit_internal.h"
#include "soundkit/sound_kit.h"

namespace soundkit {

namespace {

// Indexed directly by error code, so each text's position must match the value of its code.
const char* const ERROR_TEXTS[KIT_ERR_COUNT] = {
    "No error.",
    "Sound system not started.",
    "Sound system or driver already started.",
    "No free slot for another timer event, driver or song.",
    "Invalid handle.",
    "Timer rate out of range.",
    "No driver for this device.",
    "Hardware not found.",
    "Hardware not responding at this port.",
    "Not enough memory for the sound buffer.",
    "Instrument data not accepted by the driver.",
    "Invalid song data.",
    "Song too large.",
    "Invalid sample.",
    "No free voice.",
};

}  // namespace

// A code at or past KIT_ERR_COUNT gets the fixed fallback text instead of reading outside the
// table.
const char* kit_error_text(uint16_t code) { return code < KIT_ERR_COUNT ? ERROR_TEXTS[code] : "Unknown error."; }

// Runs each part's own reset in turn; the timer's and MIDI's only clear their variables, writing
// no port, vector or lock.
void sound_kit_reset() {
  timer_reset();
  detect_reset();
  digital_reset();
  midi_reset();
}

}  // namespace soundkit
