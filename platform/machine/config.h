// The PC's settings, from the host command line (see docs/usage.md: host options).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pc {

// A decimal integer (optionally negative) within [lo, hi]; with base 16,
// hex digits without a sign or prefix. The one integer parser of the host's
// command line, its script and its settings.
bool parse_int(const std::string& text, int64_t lo, int64_t hi, int64_t& out, int base = 10);

// --- the sound hardware (--sound) --------------------------------------------
// A comma-separated list; numbers after the kind are optional, ports in hex,
// IRQs and DMA channels in decimal:
//   sb16[:PORT[:IRQ[:DMA[:HDMA]]]]  Sound Blaster 16, DSP 4.05 (default 220:5:1:5)
//   awe32[:PORT[:IRQ[:DMA[:HDMA[:EMUPORT]]]]]  Sound Blaster AWE32: a Sound Blaster 16 with its
//                                   EMU8000 at EMUPORT (620, 640, 660 or 680; default
//                                   220:5:1:5:620) and 512 KB of sound RAM; brings its OPL3 at
//                                   388h and its MPU-401 at 330h unless FM or MPU items are given
//   sbpro[:PORT[:IRQ[:DMA]]]        Sound Blaster Pro 2, DSP 3.02 (default 220:7:1)
//   sb2[:PORT[:IRQ[:DMA]]]          Sound Blaster 2.0, DSP 2.01 (default 220:7:1)
//   sb1[:PORT[:IRQ[:DMA]]]          Sound Blaster 1.5, DSP 1.05 (default 220:7:1)
//   opl3[:PORT] | opl2[:PORT]       FM chip (default 388); also at the card's FM ports
//   mpu[:PORT]                      MPU-401 in UART mode (default 330)
//   pas[:IRQ[:DMA]]                 Pro Audio Spectrum 16 with its DOS driver (default 10:5)
//   ess[:PORT[:IRQ[:DMA]]]          ESS AudioDrive (default 220:5:1)
//   wss[:PORT[:IRQ[:DMA]]]          Windows Sound System, AD1848 codec at PORT+4 (default 530:7:1)
//   sscape[:PORT[:WSSPORT[:IRQ[:DMA]]]]  Soundscape: gate array and MPU-401 at PORT,
//                                   codec at WSSPORT+4 (default 330:530:7:1)
//   audiotrix[:PORT[:IRQ[:DMA[:MIDIPORT]]]]  AudioTrix Pro: codec at PORT+4, its
//                                   MPU-401 at MIDIPORT (default 530:7:1:330)
//   msnd[:PORT[:IRQ[:SEGMENT]]]     MultiSound-type card (Monterey): DSP with a 32 KB
//                                   shared-memory window, its own synthesiser (default 290:5:D000)
//   rap10[:PORT[:IRQ[:DMA[:DMA2]]]] Roland RAP-10: MPU-401-style MIDI port at PORT, 16-bit DMA
//                                   on channels 5-7, stereo on two (default 330:7:5:6)
//   gus[:PORT[:IRQ[:DMA[:KB]]]]     Gravis UltraSound, GF1 at PORT and PORT+100h with
//                                   KB (256, 512, 768, 1024) of sample memory (default 240:11:1:1024)
// One wave card at most (a Sound Blaster or one of the seven above but the
// UltraSound; the UltraSound may sit beside one, on lines and ports of its own); the Pro
// Audio Spectrum, ESS, WSS and AudioTrix bring their OPL3 at 388h unless an FM
// item is given (the ESS's also answers at its base).
//   windows:VERSION                 int 2Fh 1600h reports enhanced-mode Windows (3.10, 4.00)
//   vds                             Virtual DMA Services present (BIOS byte 47Bh bit 5)
//   nospeaker                       no PC speaker
//   none                            no sound card (the PC speaker stays)

enum class SbModel { Sb1, Sb2, SbPro, Sb16 };

struct SbSettings {
  SbModel model = SbModel::Sb16;
  uint16_t base = 0x220;
  int irq = 5;
  int dma8 = 1;
  int dma16 = 5;
};

struct PasSettings {
  int irq = 10;
  int dma = 5;
};

struct EssSettings {
  uint16_t base = 0x220;
  int irq = 5;
  int dma = 1;
};

// The codec cards: the codec's base (its index port is base + 4), its line
// and channel, and the card's MIDI port (Soundscape: the gate array too).
struct CodecCardSettings {
  uint16_t base = 0x530;
  int irq = 7;
  int dma = 1;
  uint16_t midi_port = 0x330;
};

// The UltraSound: its base, the IRQ and DMA channel its installation names
// in ULTRASND (the board takes the ones its driver programs into the
// latches), and its sample memory (256, 512 or 1024 KB).
struct GusSettings {
  uint16_t base = 0x240;
  int irq = 11;
  int dma = 1;
  int dram_kb = 1024;
};

// The MultiSound-type card: its port, and the line and window its Windows
// driver's settings name (the card takes those the driver selects).
struct MultiSoundSettings {
  uint16_t base = 0x290;
  int irq = 5;
  uint16_t segment = 0xD000;
};

// The RAP-10: its MIDI port (the card's registers follow it) and channels; the
// same channel twice is mono.
struct Rap10Settings {
  uint16_t base = 0x330;
  int irq = 7;
  int dma = 5;
  int dma2 = 6;
};

enum class WaveCard { None, SoundBlaster, Pas, Ess, Wss, Soundscape, AudioTrix, MultiSound, Rap10 };

struct SoundSetup {
  WaveCard card = WaveCard::None;
  bool sb = false;
  SbSettings sb_settings;
  PasSettings pas;
  EssSettings ess;
  CodecCardSettings codec;  // wss, sscape, audiotrix
  MultiSoundSettings msnd;
  Rap10Settings rap10;
  bool opl = false;
  bool opl3 = true;
  uint16_t opl_port = 0x388;
  bool mpu = false;
  uint16_t mpu_port = 0x330;
  bool gus = false;
  GusSettings gus_settings;
  bool emu8000 = false;  // the AWE32's wavetable chip
  uint16_t emu_port = 0x620;
  bool speaker = true;
  uint16_t windows_version = 0;  // 0 none; else major in the low byte, minor in the high (as 1600h's AX)
  bool vds = false;
};

// False with a message naming the bad item.
bool parse_sound_setup(const std::string& text, SoundSetup* out, std::string* error);

constexpr char kDefaultSound[] = "sb16:220:5:1:5,opl3:388,mpu:330";

// The --sound setting: its text as given and the devices it fits, parsed once
// when it is set. A text that does not parse fits nothing; the host refuses it
// before power-on with its error.
class SoundSetting {
 public:
  SoundSetting(const std::string& text = kDefaultSound);
  SoundSetting(const char* text) : SoundSetting(std::string(text)) {}
  const std::string& text() const { return text_; }
  operator const std::string&() const { return text_; }
  bool operator==(const std::string& text) const { return text_ == text; }
  const SoundSetup& devices() const { return devices_; }
  const std::string& error() const { return error_; }  // empty when it parsed

 private:
  std::string text_;
  SoundSetup devices_;
  std::string error_;
};

struct DriveSetting {
  std::string host_dir;      // empty: no medium (a floppy drive with the door open)
  bool read_only = false;    // ":ro", a CD: writes are refused with access denied
  bool write_protected = false;  // ":wp", a floppy: writes raise a critical error
  int64_t free_bytes = -1;   // ":free=N"; -1 = the host's free space, clamped as DOS reports it
  // Test setting: nothing but this PC changes the folder while it is on (or
  // whoever does calls dos_note_disk_change()), so DOS keeps the host entries
  // it has looked up until it changes a disk itself.
  bool only_this_pc = false;
};

// NetBIOS over TCP/IP (--netbios, --netbios-server, --netbios-serve,
// --netbios-address, --netbios-ports).
struct NetbiosSetting {
  bool enabled = true;
  std::string server;    // "ADDR[:PORT]"; empty: 127.0.0.1 at the name port
  std::string serve;     // "ADDR": this PC runs the name server there
  std::string address;   // this PC's session address; empty: a free one in 127.0.0.0/8
  int name_port = 0;     // 0: 137 where the process may bind it, else 10137
  int session_port = 0;  // 0: 139 where the process may bind it, else 10139
  bool hold_calls = false;  // test setting: a call waits for the called name's own call to arrive
};

struct Config {
  std::string program = "main";      // which executable this is
  bool headless = false;
  std::string script;
  std::string dump_screen;
  std::string audio_out;
  std::string card_out;              // the Sound Blaster's own output, as it took it from memory
  int64_t time_limit_ticks = 0;      // 0 = none
  int64_t watchdog_ticks = -1;       // -1 = the default for the mode
  std::map<char, DriveSetting> drives;  // upper-case letters
  std::string cwd;                   // "X:\PATH", empty = derived from the host's current directory
  bool mouse = true;
  int joysticks = 0;                 // 0, 1 or 2 sticks
  bool headset = false;              // a VFX1-type headset: its driver stand-in and VIP interface
  int memory_mb = 16;
  int cpu_family = 5;
  SoundSetting sound;                // read at power-on
  int scale = 0;                     // 0 = the largest integer scale that fits
  bool fullscreen = false;
  bool vesa_hicolour = true;          // the VESA BIOS lists the 16-bit modes 10Eh and 111h
  std::string trace;
  uint32_t trace_classes = 0xFFFFFFFFu;  // --trace-classes: which of TraceClass the trace keeps
  int speed = 100;                   // pace of program work, percent of a 1995 PC (0 = unpaced)
  std::vector<std::string> env;      // "--env NAME=VALUE": added to the DOS environment, in order
  std::vector<std::string> args;     // the program's own DOS command line, one word each
  std::string host_cwd;              // the host's current directory at start
  NetbiosSetting netbios;
  int64_t power_cut_at = 0;          // test setting: the power fails before the Nth file call that
                                     // changes a disk (0 = never)
  int64_t kill_at = 0;               // test setting: the process dies by SIGKILL before the Nth file
                                     // call that changes a disk (0 = never)
  int64_t fail_rename_at = 0;        // test setting: the Nth rename fails (0 = never)
  int64_t fail_close_at = 0;         // test setting: the Nth close of a written file fails (0 = never)
  int64_t stop_at = 0;               // test setting: the process stops itself (SIGSTOP) before the Nth
                                     // file call that changes a disk, until it is continued (0 = never)
  int64_t lock_wait_ms = 5000;       // how long a save or a start-up recovery waits of host time for
                                     // another process working on the same folder's saved files
};

Config& config();

}  // namespace pc
