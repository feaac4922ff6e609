// The PC's two 8237 DMA controllers as the cards' transfers program them:
// channels 0-3 move bytes through the first, 4-7 words through the second.
#pragma once
#include <cstdint>

namespace sounddrv {

// Each controller's single-channel mask, mode and byte-pointer flip-flop.
constexpr uint16_t DMA8_MASK = 0x0A, DMA8_MODE = 0x0B, DMA8_FLIP_FLOP = 0x0C;
constexpr uint16_t DMA16_MASK = 0xD4, DMA16_MODE = 0xD6, DMA16_FLIP_FLOP = 0xD8;
// Written to a mask port with the channel's low two bits: the channel stops.
constexpr uint8_t DMA_MASK_ON = 0x04;
// Mode bits, with the channel's low two bits: demand or single transfers,
// reading memory (to the card), starting over at the terminal count.
constexpr uint8_t DMA_MODE_DEMAND = 0x00, DMA_MODE_SINGLE = 0x40, DMA_MODE_READ = 0x08, DMA_MODE_AUTO_INIT = 0x10;
// Page register of each channel: address bits 16-23.
constexpr uint8_t DMA_PAGE_PORTS[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

constexpr bool dma_word_channel(int channel) { return channel >= 4; }
constexpr uint16_t dma_mask_port(int channel) { return dma_word_channel(channel) ? DMA16_MASK : DMA8_MASK; }
constexpr uint16_t dma_mode_port(int channel) { return dma_word_channel(channel) ? DMA16_MODE : DMA8_MODE; }
constexpr uint16_t dma_flip_flop_port(int channel) {
  return dma_word_channel(channel) ? DMA16_FLIP_FLOP : DMA8_FLIP_FLOP;
}
// A channel's base address and count registers, each written or read low
// byte first after the flip-flop is cleared.
constexpr uint16_t dma_address_port(int channel) {
  return dma_word_channel(channel) ? uint16_t(0xC0 + 4 * (channel - 4)) : uint16_t(2 * channel);
}
constexpr uint16_t dma_count_port(int channel) {
  return uint16_t(dma_address_port(channel) + (dma_word_channel(channel) ? 2 : 1));
}
constexpr uint16_t dma_page_port(int channel) { return DMA_PAGE_PORTS[channel & 7]; }

}  // namespace sounddrv
