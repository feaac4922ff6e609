// FM instrument bank files: sixteen slots, each holding one file whole in
// locked memory, and the instrument lookup by program, drum note and slot.
#include <algorithm>
#include <initializer_list>

#include "platform/kits/crt.h"
#include "platform/machine/memory.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/fm_voices.h"
#include "sounddrv/opl_registers.h"
#include "sounddrv/sound_blocks.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

FmBankSlot fm_bank_slots[FM_BANK_SLOTS];

namespace {

constexpr int DRUM_CHANNEL = 9;

void release_slot(FmBankSlot& s) {
  if (!s.block) return;
  // Voices forget instruments of the bank: a bank loaded later at the same
  // address must not pass for the instrument a voice holds.
  for (FmVoice& v : fm_voices)
    if (v.record >= s.block && v.record < s.block + s.length) v.record = 0;
  if (!s.borrowed) {
    unlock_region(s.block, s.length);
    sound_block_free(s.block);
  }
  s = FmBankSlot{};
}

// The most a bank holds: its header, 65,535 melodic and 255 drum records.
constexpr long FM_BANK_MOST_BYTES = FM_BANK_HEADER_SIZE + (65535 + 255) * FM_RECORD_SIZE;

// The whole file in a locked block, no more than a bank can hold (what lies
// past that is not read); 0 when any step fails (nothing is kept).
uint32_t read_locked(const char* file_name, uint32_t* length) {
  // Read-only: the banks may lie on a CD.
  int handle = crt::open(file_name, crt::O_RDONLY | crt::O_BINARY);
  if (handle < 0) return 0;
  long size = std::min(crt::filelength(handle), FM_BANK_MOST_BYTES);
  uint32_t block = size > 0 ? sound_block_alloc(uint32_t(size)) : 0;
  bool locked = block && lock_region(block, uint32_t(size));
  bool read = locked && crt::read(handle, pc::linear(block), unsigned(size)) == int(size);
  crt::close(handle);
  if (read) {
    *length = uint32_t(size);
    return block;
  }
  if (locked) unlock_region(block, uint32_t(size));
  sound_block_free(block);
  return 0;
}

// The slot takes the bank at `block`; 0 when it is too short for its header.
int take_bank(FmBankSlot& s, uint32_t block, uint32_t length) {
  if (length < FM_BANK_HEADER_SIZE) return 0;
  s.block = block;
  s.length = length;
  // Only the records that lie inside the file are instruments.
  uint32_t records = (length - FM_BANK_HEADER_SIZE) / FM_RECORD_SIZE;
  uint32_t melodic = pc::peek16(block + FM_BANK_MELODIC_COUNT);
  uint32_t drums = pc::peek8(block + FM_BANK_DRUM_COUNT);
  s.melodic = block + FM_BANK_HEADER_SIZE;
  s.drums = s.melodic + melodic * FM_RECORD_SIZE;
  s.melodic_count = uint16_t(melodic < records ? melodic : records);
  s.drum_count = uint8_t(melodic >= records ? 0 : drums < records - melodic ? drums : records - melodic);
  s.first_drum = pc::peek8(block + FM_BANK_FIRST_DRUM);
  return 1;
}

}  // namespace

int fm_bank_load(const char* file_name, int slot) {
  if (!sound_config.midi_fm) return 1;
  if (slot < 0 || slot >= FM_BANK_SLOTS) return 0;
  FmBankSlot& s = fm_bank_slots[slot];
  release_slot(s);
  if (!sound_config.midi_opl3 && (slot & 1)) return 1;
  if (!file_name) return 0;
  uint32_t length = 0;
  uint32_t block = read_locked(file_name, &length);
  if (!block) return 0;
  // A file too short for its header is no bank.
  if (!take_bank(s, block, length)) {
    unlock_region(block, length);
    sound_block_free(block);
    return 0;
  }
  return 1;
}

int fm_bank_use_image(uint32_t image, uint32_t length, int slot) {
  if (!sound_config.midi_fm) return 1;
  if (slot < 0 || slot >= FM_BANK_SLOTS) return 0;
  FmBankSlot& s = fm_bank_slots[slot];
  release_slot(s);
  if (!sound_config.midi_opl3 && (slot & 1)) return 1;
  if (!image || !take_bank(s, image, length)) return 0;
  s.borrowed = 1;
  return 1;
}

void fm_banks_free() {
  for (FmBankSlot& s : fm_bank_slots) release_slot(s);
}

uint32_t fm_instrument_lookup(int program, int note, int slot, int channel) {
  if (!sound_config.midi_opl3) slot &= ~1;
  const FmBankSlot& s = fm_bank_slots[slot & (FM_BANK_SLOTS - 1)];
  if (!s.block) return 0;
  uint32_t record;
  if (channel != DRUM_CHANNEL) {
    if (program < 0 || program >= s.melodic_count) return 0;
    record = s.melodic + uint32_t(program) * FM_RECORD_SIZE;
  } else {
    int k = note - s.first_drum;
    if (k < 0 || k >= s.drum_count) return 0;
    record = s.drums + uint32_t(k) * FM_RECORD_SIZE;
  }
  if (pc::peek8(record + FM_RECORD_FOUR_OP) == FM_RECORD_EMPTY) return 0;
  return record;
}

}  // namespace sounddrv
