#include "platform/devices/soundscape.h"

namespace pc {

namespace {
constexpr int kHostStatus = 2, kHostData = 3, kGateIndex = 4, kGateData = 5;
constexpr uint8_t kHostCanRead = 0x01, kHostCanWrite = 0x02;
constexpr uint8_t kGateId = 0xF5, kGateRouting = 6;
constexpr uint8_t kChipId = 0x05;  // the type-0 gate array
constexpr uint8_t kGetVersion = 0x89, kSetSynthLevel = 0x88;
constexpr uint8_t kVersion = 0x01;
constexpr int kCodecOffset = 4;
constexpr int kDmaByBits[4] = {0, 1, 3, 3};
constexpr int kWaveIrqByCode[4] = {9, 5, 7, 10};
}  // namespace

Soundscape::Soundscape(const CodecCardSettings& s) : set_(s), codec_("soundscape", s.irq, s.dma) {
  gate_[kGateId] = kChipId;
  // The card's installation routed the lines at power-on; the register says
  // where, in the codes a write of it is read by.
  const int irq = s.irq == 2 ? 9 : s.irq;
  for (int code = 0; code < 4; ++code) {
    if (kWaveIrqByCode[code] == irq) gate_[kGateRouting] = uint8_t(gate_[kGateRouting] | code << 1);
    if (kDmaByBits[code] == s.dma) gate_[kGateRouting] = uint8_t((gate_[kGateRouting] & ~0x30) | code << 4);
  }
}

Soundscape::~Soundscape() { release_ports(uint16_t(set_.midi_port + kHostStatus), 4, this); }

void Soundscape::claim() {
  claim_ports(uint16_t(set_.midi_port + kHostStatus), 4, this);
  codec_.claim(uint16_t(set_.base + kCodecOffset));
}

uint8_t Soundscape::read8(uint16_t port) {
  switch (port - set_.midi_port) {
    case kHostStatus:
      return uint8_t(kHostCanWrite | (answers_.empty() ? 0 : kHostCanRead));
    case kHostData:
      if (answers_.empty()) return 0xFF;
      {
        uint8_t v = answers_.front();
        answers_.pop_front();
        return v;
      }
    case kGateIndex:
      // Only the index's low four bits read back: setup's probe sees the
      // 5 of its 0xF5 and no floating bus.
      return uint8_t(gate_index_ & 0x0F);
    case kGateData:
      return gate_[gate_index_];
    default:
      return 0xFF;
  }
}

void Soundscape::write8(uint16_t port, uint8_t value) {
  switch (port - set_.midi_port) {
    case kHostData:
      host_byte(value);
      break;
    case kGateIndex:
      gate_index_ = value;
      break;
    case kGateData:
      if (gate_index_ == kGateId) break;  // read-only
      if (gate_log_.size() < 4096) gate_log_.push_back(GateWrite{gate_index_, value});
      gate_[gate_index_] = value;
      if (gate_index_ == kGateRouting) {
        codec_.set_dma(kDmaByBits[(value >> 4) & 3]);
        codec_.set_irq(kWaveIrqByCode[(value >> 1) & 3]);
      }
      break;
    default:
      break;  // the host status port takes no writes that matter
  }
}

void Soundscape::host_byte(uint8_t b) {
  if (host_log_.size() < 4096) host_log_.push_back(b);
  command_.push_back(b);
  uint8_t c = command_[0];
  size_t need = c == kGetVersion ? 2 : c == kSetSynthLevel ? 3 : 1;
  if (command_.size() < need) return;
  if (c == kSetSynthLevel) synth_level_ = command_[2] & 0x7F;
  if (!silent_ && (c == kGetVersion || c == kSetSynthLevel)) answers_.push_back(c == kGetVersion ? kVersion : 0x00);
  command_.clear();
}

}  // namespace pc
