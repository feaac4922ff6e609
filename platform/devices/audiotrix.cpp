/*
 * Models the card's configuration pair. A write to 390h selects one of 256 register bytes, and
 * 391h reads or writes that byte, logging each data write (up to 4096). Bits 0-1 of register 19h
 * place the codec's index port, which moves whenever those bits change.
 */
#include "platform/devices/audiotrix.h"

namespace pc {

namespace {
constexpr uint16_t kConfigIndex = 0x390, kConfigData = 0x391;
constexpr uint8_t kCodecPlace = 0x19;
constexpr uint16_t kCodecPorts[4] = {0x534, 0x608, 0xE84, 0xF44};
}  // namespace

AudioTrixPro::AudioTrixPro(const CodecCardSettings& s) : set_(s), codec_("audiotrix pro", s.irq, s.dma) {
  // The settings name the codec's base, 4 below its index port, so base 530h matches 534h and
  // gives 0. A base matching none leaves 0, which means 534h.
  for (uint8_t i = 0; i < 4; ++i)
    if (kCodecPorts[i] == s.base + 4) regs_[kCodecPlace] = i;
}

AudioTrixPro::~AudioTrixPro() { release_ports(kConfigIndex, 2, this); }

void AudioTrixPro::claim() {
  claim_ports(kConfigIndex, 2, this);
  codec_.claim(kCodecPorts[regs_[kCodecPlace] & 3]);
}

uint8_t AudioTrixPro::read8(uint16_t port) {
  return port == kConfigData ? regs_[index_] : index_;
}

void AudioTrixPro::write8(uint16_t port, uint8_t value) {
  if (port != kConfigData) {
    index_ = value;
    return;
  }
  if (log_.size() < 4096) log_.push_back(ConfigWrite{index_, value});
  uint8_t old = regs_[index_];
  regs_[index_] = value;
  if (index_ == kCodecPlace && ((old ^ value) & 3)) codec_.claim(kCodecPorts[value & 3]);
}

}  // namespace pc
