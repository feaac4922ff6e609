// The view entry: the camera eased over the slope of the ground, then the
// plain view (with the speed blur or the smoothing filter) or one of the
// stereo views: the headset pair, the random-dot stereogram and the anaglyph.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "flight/core/geometry.h"
#include "flight/core/landscape.h"
#include "flight/core/world.h"
#include "flight/render/drawing_tables.h"
#include "flight/render/landscape_view.h"
#include "flight/render/rasteriser.h"
#include "flight/render/table_lookup.h"
#include "flight/render/video.h"

namespace flight {

namespace {

constexpr int32_t kBlurSpeed = 80;
constexpr int kStripTile = 148;  // the noise tile the stereogram's pattern comes from
constexpr int kStripWidth = 64;

// Draws one view into another buffer of the same pitch, from its first byte.
void render_into(uint8_t* buffer, uint16_t x, uint16_t y, int32_t heading, int32_t z, int32_t horizon, int32_t roll,
                 int32_t zoom) {
  uint8_t* window = raster_target.buffer;
  raster_set_target(buffer, nullptr, 0, 0, 0);
  render_landscape(x, y, heading, z, horizon, roll, zoom);
  raster_set_target(window, nullptr, 0, 0, 0);
}

// The random-dot picture in the view window from the depth image in
// stereo_buffer: a strip of noise left of the middle, repeated to the right
// and to the left at the distance each column's depth gives.
void synthesise_stereogram() {
  const RasterTarget& t = raster_target;
  const int32_t w = t.width, h = t.height, pitch = t.pitch, m = w / 2;
  // Columns left of the window still lie in the frame; none before it.
  int32_t reach = 0;
  if (uint8_t* screen = screen_buffer->get(); screen && t.buffer >= screen && pitch > 0)
    reach = int32_t((t.buffer - screen) % pitch);
  const uint8_t* strip = tile_textures[kStripTile];
  for (int32_t i = 0; i < h; ++i) {
    uint8_t* line = t.buffer + i * pitch;
    const uint8_t* depth = stereo_buffer + i * pitch;
    const int32_t k = h - i;
    landscape_random = seed_step16(landscape_random);
    const int32_t o = landscape_random % 7;
    if (strip)
      for (int32_t c = 0; c < kStripWidth; ++c)
        if (m - kStripWidth + c >= -reach) line[m - kStripWidth + c] = strip[(k & 31) * 256 + o + c];
    for (int32_t j = m; j < w; ++j) line[j] = line[std::max(j - depth[j], -reach)];
    const int32_t c0 = m > 0 ? depth[m] : 0;
    for (int32_t s = 0; s < m - c0; ++s) {
      const int32_t to = m - c0 - 1 - s;
      line[to] = line[to + depth[m - 1 - s]];
    }
  }
}

// Each pixel of the window blended with the frame drawn in stereo_buffer:
// level 1 two thirds new, level 2 two thirds old.
void blend_blur(int level) {
  const RasterTarget& t = raster_target;
  const int32_t columns = (t.width / 4) * 4;
  for (int32_t i = 0; i < t.height; ++i) {
    uint8_t* out = t.buffer + i * t.pitch;
    const uint8_t* fresh = stereo_buffer + i * t.pitch;
    if (level == 1)
      for (int32_t j = 0; j < columns; ++j) out[j] = blend_table[out[j] * 256 + fresh[j]];
    else
      for (int32_t j = 0; j < columns; ++j) out[j] = blend_table[fresh[j] * 256 + out[j]];
  }
}

// out[j] = table[y[j] * 256 + x[j]] for j < n.
void blend_pairs(uint8_t* __restrict out, const uint8_t* __restrict x, const uint8_t* __restrict y, int32_t n,
                 const uint8_t* __restrict table) {
  for (int32_t j = 0; j < n; ++j) out[j] = table[y[j] * 256 + x[j]];
}

#if defined(__x86_64__)
// Look-ups only at the starts of runs of equal pairs, on processors with the
// byte compress and expand instructions: the starts' indices are packed into
// a list, looked up in one tight loop, and spread back over their runs.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx512bitalg,popcnt"))) void blend_pairs_wide(
    uint8_t* __restrict out, const uint8_t* __restrict x, const uint8_t* __restrict y, int32_t n,
    const uint8_t* __restrict table) {
  static std::vector<uint16_t> indices;
  static std::vector<uint8_t> values;
  static std::vector<uint64_t> starts_of;
  const size_t blocks = size_t(n + 63) / 64;
  if (indices.size() < blocks * 64 + 32) {
    indices.resize(blocks * 64 + 32);
    values.resize(blocks * 64 + 130);
    starts_of.resize(blocks);
  }
  uint16_t* const index = indices.data();
  uint8_t* const value = values.data();
  // The starts of runs and their table indices (low byte x, high byte y).
  int32_t count = 0;
  for (size_t b = 0; b < blocks; ++b) {
    const int32_t j = int32_t(b * 64);
    const int32_t left = n - j;
    const __mmask64 lanes = left >= 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
    const __m512i xs = _mm512_maskz_loadu_epi8(lanes, x + j), ys = _mm512_maskz_loadu_epi8(lanes, y + j);
    const __mmask64 before = b == 0 ? lanes & ~__mmask64(1) : lanes;  // no pixel before the first
    const __m512i xp = _mm512_maskz_loadu_epi8(before, x + j - 1), yp = _mm512_maskz_loadu_epi8(before, y + j - 1);
    const __mmask64 same = _mm512_mask_cmpeq_epi8_mask(before, xs, xp) & _mm512_cmpeq_epi8_mask(ys, yp);
    const __mmask64 starts = lanes & ~same;
    starts_of[b] = starts;
    // 32 pixels' x | y << 8 in each half.
    const __mmask32 m0 = __mmask32(lanes), m1 = __mmask32(lanes >> 32);
    const __m512i low = _mm512_or_si512(_mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(m0, x + j)),
                                        _mm512_slli_epi16(_mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(m0, y + j)), 8));
    const __m512i high =
        _mm512_or_si512(_mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(m1, x + j + 32)),
                        _mm512_slli_epi16(_mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(m1, y + j + 32)), 8));
    _mm512_storeu_si512(index + count, _mm512_maskz_compress_epi16(__mmask32(starts), low));
    count += int32_t(__builtin_popcount(uint32_t(starts)));
    _mm512_storeu_si512(index + count, _mm512_maskz_compress_epi16(__mmask32(starts >> 32), high));
    count += int32_t(__builtin_popcount(uint32_t(starts >> 32)));
  }
  // The look-ups, one a run: value k + 1 is the k-th run's.
  value[0] = 0;
  look_up_bytes(table, index, value + 1, count);
  // Each pixel takes the value of the last start at or before it: value
  // base + (the starts of its block up to it), where the count is the
  // starts in the whole bytes of the block's mask below the pixel's byte
  // plus those of its byte up to its bit.
  alignas(64) static const auto kByteOf = [] {
    std::array<uint8_t, 128> r{};
    for (int l = 0; l < 64; ++l) {
      r[size_t(l)] = uint8_t(l / 8);                  // the pixel's byte of the mask
      r[size_t(64 + l)] = uint8_t((2 << (l % 8)) - 1);  // its bit and those below
    }
    return r;
  }();
  const __m512i byte_of = _mm512_load_si512(kByteOf.data()), up_to = _mm512_load_si512(kByteOf.data() + 64);
  const __m512i byte_8 = _mm512_set1_epi8(8);
  int32_t base = 0;
  for (size_t b = 0; b < blocks; ++b) {
    const int32_t j = int32_t(b * 64);
    const int32_t left = n - j;
    const __mmask64 lanes = left >= 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
    const uint64_t starts = starts_of[b];
    // Bits set in each byte, then the sums of the bytes below each byte.
    uint64_t c = starts - ((starts >> 1) & 0x5555555555555555u);
    c = (c & 0x3333333333333333u) + ((c >> 2) & 0x3333333333333333u);
    c = (c + (c >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    const uint64_t below = c * 0x0101010101010100u;
    const __m512i words = _mm512_zextsi128_si512(_mm_set_epi64x(int64_t(below), int64_t(starts)));
    const __m512i own = _mm512_popcnt_epi8(_mm512_and_si512(_mm512_maskz_permutexvar_epi8(~__mmask64(0), byte_of, words), up_to));
    const __m512i rank = _mm512_add_epi8(own, _mm512_maskz_permutexvar_epi8(~__mmask64(0), _mm512_add_epi8(byte_of, byte_8), words));
    const __m512i near = _mm512_loadu_si512(value + base), far = _mm512_loadu_si512(value + base + 64);
    _mm512_mask_storeu_epi8(out + j, lanes, _mm512_permutex2var_epi8(near, rank, far));
    base += int32_t(__builtin_popcountll(starts));
  }
}
#endif

}  // namespace

// Each pixel but those of the last column and line becomes the blend of its
// 2 x 2 block, in reading order, in place. A line at a time: first the
// vertical pairs of the whole line (the line below is still unwritten), then
// each pixel from its pair and the next one.
void smooth_window() {
  const RasterTarget& t = raster_target;
  const int32_t width = t.width, height = t.height, pitch = t.pitch;
  if (width < 2) return;
  const uint8_t* const table = blend_table;
  static std::vector<uint8_t> pairs;
  pairs.resize(size_t(width));
  uint8_t* const pair = pairs.data();
  auto blend = blend_pairs;
#if defined(__x86_64__)
  if (wide_vectors) blend = blend_pairs_wide;
#endif
  uint8_t* line = t.buffer;
  for (int32_t i = 0; i + 1 < height; ++i, line += pitch) {
    blend(pair, line, line + pitch, width, table);
    blend(line, pair, pair + 1, width - 1, table);
  }
}

void draw_view(uint8_t*, uint16_t x, uint16_t y, int32_t heading, int32_t z, int32_t horizon, int32_t roll,
               int32_t zoom) {
  if (!world || !raster_target.buffer) return;

  // The camera eases toward the downhill side of the ground under it.
  const int cx = (x & 255) < 128 ? (x >> 8) - 1 : x >> 8;
  const int cy = (y & 255) < 128 ? (y >> 8) - 1 : y >> 8;
  auto h = [](int a, int b) { return int32_t(height_map[map_index(a, b)]); };
  const int32_t sx = std::clamp(2 * ((h(cx, cy) + h(cx, cy + 2)) - (h(cx + 2, cy) + h(cx + 2, cy + 2))), -100, 100);
  const int32_t sy = std::clamp(2 * ((h(cx, cy) + h(cx + 2, cy)) - (h(cx, cy + 2) + h(cx + 2, cy + 2))), -100, 100);
  view_slope_x += (sx - view_slope_x) >> 3;
  view_slope_y += (sy - view_slope_y) >> 3;
  x = uint16_t(x + view_slope_x);
  y = uint16_t(y + view_slope_y);
  heading &= kAngleMask;

  const bool headset = world->headset_present != 0;
  const uint8_t stereo = world->stereo_mode;
  const int32_t c = (cos_of(heading) * 20) >> 16, s = (sin_of(heading) * 20) >> 16;

  if (headset && stereo != 0 && screen_width == 640) {
    // The two eyes side by side on alternate lines.
    uint8_t* screen = screen_buffer->get();
    if (!screen) return;
    raster_set_target(screen, nullptr, 1280, 640 / 2 - 8, 480 / 2 - 40);
    eye_shift = -5;
    render_landscape(uint16_t(x - c), uint16_t(y - s), heading, z, horizon, roll, zoom);
    raster_set_target(screen + 320, nullptr, 0, 0, 0);
    eye_shift = 5;
    render_landscape(uint16_t(x + c), uint16_t(y + s), heading, z, horizon, roll, zoom);
    eye_shift = 0;
    raster_set_target(screen, nullptr, screen_width, screen_width, screen_height);
    return;
  }

  if (stereo == 2 && !headset && stereo_buffer) {
    render_into(stereo_buffer, x, y, heading, z, horizon, roll, zoom);
    synthesise_stereogram();
    return;
  }

  if (stereo == 1 && !headset) {
    const int32_t shift = raster_target.pitch / 40;
    eye_shift = shift;
    render_landscape(uint16_t(x + c), uint16_t(y + s), heading, z, horizon, roll, zoom);
    if (stereo_buffer) {
      eye_shift = -shift;
      render_into(stereo_buffer, uint16_t(x - c), uint16_t(y - s), heading, z, horizon, roll, zoom);
    }
    eye_shift = 0;
    return;
  }

  const uint8_t blur_switch = world->speed_blur;
  if (screen_mode_flags == kScreenMode320 && local_player().interface_page == 0 && game_state && game_state->pentium &&
      stereo_buffer && world->view_size == 40 && std::abs(int32_t(local_wizard()->speed)) > kBlurSpeed)
    world->speed_blur = 1;
  if ((world->speed_blur == 1 || world->speed_blur == 2) && stereo_buffer) {
    render_into(stereo_buffer, x, y, heading, z, horizon, roll, zoom);
    blend_blur(world->speed_blur);
  } else {
    render_landscape(x, y, heading, z, horizon, roll, zoom);
    if (world->smoothing) smooth_window();
  }
  world->speed_blur = blur_switch;
}

}  // namespace flight
