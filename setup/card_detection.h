// What the card makers' own software left on the machine: their configuration
// files, the Windows drivers' sections of system.ini, and the directory test
// the dialog's directory questions use.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/kits/crt.h"

namespace setup {

// Set by the card dialog while Windows runs: the Tahiti reader warns then.
extern int windows_running;

// Appends to a terminated text of `size` bytes; what does not fit is cut.
void append_text(char* text, size_t size, const char* tail);
void append_decimal(char* text, size_t size, int value);
// The low 16 bits in upper-case hexadecimal, without a leading 0 digit (0x220 "220", 0x30 "030").
void append_hex(char* text, size_t size, int value);

int directory_exists(const char* path);
// Cut at ";", every blank, tab, CR and LF dropped, upper-cased.
void strip_line(char* text);
int read_ini_number(const char* path, const char* section, const char* key, int hexadecimal, int32_t* value);
int locate_system_ini(char* path, size_t size);

int read_audiotrix_ini(const char* directory, int32_t* port, int32_t* dma, int32_t* irq, int32_t* midi_port);
constexpr int SOUNDSCAPE_VALUE_SIZE = 33;
int read_soundscape_value(char* value, const char* key, crt::FILE* file);
void read_soundscape_ini(const char* directory, int32_t* dma, int32_t* sb_irq, int32_t* port, int32_t* sb_enable,
                         int32_t* sound_fx);

// These compose their lines into `text` (CONFIG_TEXT_SIZE bytes) when every value is found.
int read_tahiti_settings(char* text);
int read_rap10_settings(char* text);
int read_sndsys_settings(char* text);
int read_isp16_cfg(char* text);

}  // namespace setup
