// Fuzz target of the card makers' files and system.ini as the sound card
// dialog reads them: byte 0 picks the reader, the rest is the file.
#include "platform/kits/crt.h"
#include "platform/services/bios_keyboard.h"
#include "platform/tests/fuzz_target.h"
#include "setup/card_detection.h"
#include "setup/settings_files.h"

namespace setup_fuzz {
namespace {

// Byte 0 taken modulo 3 picks both the file name and the reader, so a first byte of 4 gives 1 and
// puts the rest into SNDSCAPE.INI.
std::string one_input(const uint8_t* data, size_t size) {
  // Made once and kept across inputs; power_on comes before each input's file is put on it.
  static pc::fuzz::DiskWorld disk("setup");
  if (size == 0) return "";
  int reader = data[0] % 3;
  disk.power_on();
  const char* names[3] = {"system.ini", "SNDSCAPE.INI", "trxpro.ini"};
  disk.put(names[reader], data + 1, size - 1);
  return pc::fuzz::run_loader([reader] {
    pc::bios_store_key(0x1C0D);  // for a refusal's message
    int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
    // Reader 0 asks for each of the eight keys in each of the four sections, 32 reads in all,
    // every result into the same variable.
    if (reader == 0) {
      const char* keys[] = {"PORTADDR", "IRQNUM", "RAMADDR", "PORT", "INT", "DMA", "IOADDRESS", "MODE"};
      // The fourth argument is false only for the keys starting with 'I': IRQNUM, INT and
      // IOADDRESS.
      for (const char* section : {"[TAHITI.DRV]", "[RAP10.DRV]", "[SNDSYS.DRV]", "[COMMON]"})
        for (const char* key : keys) setup::read_ini_number("system.ini", section, key, key[0] != 'I', &a);
    } else if (reader == 1) {
      setup::read_soundscape_ini(".", &a, &b, &c, &d, &e);
    } else {
      setup::read_audiotrix_ini("", &a, &b, &c, &d);
    }
  });
}

std::vector<pc::fuzz::Bytes> seeds() {
  auto seed = [](uint8_t tag, const std::string& text) {
    return pc::fuzz::tagged(tag, std::vector<uint8_t>(text.begin(), text.end()));
  };
  // Each seed's tag is the reader index that byte 0 selects.
  return {seed(0, "[boot]\r\nshell=progman.exe\r\n[TAHITI.DRV]\r\nPortAddr=290\r\nIrqNum=12 ; x\r\nRamAddr=D000\r\n"
                  "[RAP10.DRV]\r\nPort=330\r\nInt=7\r\nDMA=56\r\n\x1a"),
          seed(1, "[Ensoniq]\r\nProduct=SoundFX\r\nPort=330\r\nDMA=1\r\nIRQ=9\r\nSBIRQ=2\r\nSBEnable=False\r\n"),
          seed(2, "codecsel =2\r\ncodecirqsel=4\r\ncodecdmasel=1\r\nmpu401addr=1\r\n"),
          // Numbers too long for 32 bits.
          seed(0, "[TAHITI.DRV]\r\nIrqNum=-2147483648\r\nPortAddr=-99999999999\r\n"),
          seed(2, "mpu401addr=66666666666666666610\r\ncodecsel=99999999999\r\n")};
}

}  // namespace
extern const pc::fuzz::Target kVendorFilesTarget = {"setup_vendor_files", one_input, seeds, 100};
}  // namespace setup_fuzz

PC_FUZZER_ENTRY(setup_fuzz::kVendorFilesTarget)
