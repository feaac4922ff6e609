// The run-length chunks and the containers that hold them.
#include <algorithm>

#include "platform/devices/vga.h"
#include "puzzle/asset_files.h"
#include "puzzle/tests/puzzle_fixture.h"

namespace ztxb_test {
namespace {

// A fixture that writes chunks into small files and decodes them the way the game reads its
// containers.
class AssetFilesTest : public PuzzleTest {
 protected:
  // Decodes a picture chunk from a file holding `chunk` then a marker byte;
  // returns the target (with 4 guard bytes) and what the next read gives.
  std::vector<uint8_t> decode(const Bytes& chunk, int w, int h, uint8_t fill, int* next) {
    Bytes file = chunk;
    // The marker after the chunk shows whether the decoder read exactly the chunk's bytes and no
    // more.
    file.push_back(0x5A);
    put("PIC.DAT", file);
    // Four guard bytes past the picture catch any write beyond w × h.
    uint8_t* target = static_cast<uint8_t*>(crt::malloc(size_t(w * h + 4)));
    std::memset(target, fill, size_t(w * h + 4));
    crt::FILE* f = crt::fopen("PIC.DAT", "rb");
    ztxb::read_rle_picture(f, w, h, ztxb::lin(target));
    *next = crt::fgetc(f);
    crt::fclose(f);
    std::vector<uint8_t> out(target, target + w * h + 4);
    crt::free(target);
    return out;
  }
  static Bytes chunk(std::initializer_list<uint8_t> runs) {
    // A chunk is a 4-byte little-endian count of its bytes, followed by those bytes.
    Bytes b = {uint8_t(runs.size()), 0, 0, 0};
    b.insert(b.end(), runs);
    return b;
  }
};

TEST_F(AssetFilesTest, OddWidthRowsConsumeTheirPadPixel) {
  int next;
  // The width 3 is padded to 4. The 9 that closes each row is that row's pad pixel, which is read
  // but not stored, so the guard bytes stay 0xEE.
  auto t = decode(chunk({1, 2, 3, 9, 0xC3, 4, 0xC1, 9}), 3, 2, 0xEE, &next);
  EXPECT_EQ(t, (std::vector<uint8_t>{1, 2, 3, 4, 4, 4, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(next, 0x5A);
}

TEST_F(AssetFilesTest, AnEmptyChunkLeavesTheTargetAsItWas) {
  int next;
  // A size of 0 reads nothing past the header, and the next byte is the marker.
  auto t = decode({0, 0, 0, 0}, 2, 2, 7, &next);
  EXPECT_EQ(t, std::vector<uint8_t>(8, 7));
  EXPECT_EQ(next, 0x5A);
}

TEST_F(AssetFilesTest, ARunLongerThanItsRowStopsAtTheRowsEnd) {
  int next;
  // The 6-pixel run is cut at the row's 4 pixels. The rest of it does not carry into the second
  // row, which takes its own run of 8.
  auto t = decode(chunk({0xC6, 7, 0xC4, 8}), 4, 2, 0xEE, &next);
  EXPECT_EQ(t, (std::vector<uint8_t>{7, 7, 7, 7, 8, 8, 8, 8, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(next, 0x5A);
}

TEST_F(AssetFilesTest, AChunkThatEndsEarlyLeavesTheRestOfThePicture) {
  int next;
  // Its size says 3 bytes: one row and the count of a run whose value is missing.
  auto t = decode({3, 0, 0, 0, 0xC2, 5, 0xC3}, 2, 3, 0xEE, &next);
  EXPECT_EQ(t, (std::vector<uint8_t>{5, 5, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(next, 0x5A);
}

TEST_F(AssetFilesTest, GeneratedPicturesDecodeToWhatWasDrawn) {
  std::vector<uint8_t> pixels(37 * 5);
  // Bytes of 0xC8 and 0xC9, which the encoder cannot write as single pixels, are mixed with plain
  // values, on an odd width of 37.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i / 7 % 3 ? 0xC8 + i % 2 : i % 250);
  int next;
  auto t = decode(ztxb_data::picture_chunk(pixels.data(), 37, 5), 37, 5, 0, &next);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), t.begin()));
  EXPECT_EQ(next, 0x5A);
}

// Random chunks, cut runs, short sizes and odd widths, against a decoder
// that stores one pixel at a time.
TEST_F(AssetFilesTest, RunsDecodeAsPixelByPixelOnRandomChunks) {
  auto reference = [](Bytes chunk, int w, int h, uint8_t fill) {
    chunk.push_back(0x5A);  // decode()'s marker: the file goes on past the chunk
    std::vector<uint8_t> out(size_t(w * h + 4), fill);
    // The decoding stops when the byte count from the header is used up or the chunk's bytes run
    // out. It stops even in the middle of a run, between its count and its value.
    uint32_t budget = uint32_t(chunk[0] | chunk[1] << 8 | chunk[2] << 16 | chunk[3] << 24), used = 0;
    size_t at = 4;
    // Each row holds an even number of pixels. The one past w is the pad and is dropped.
    int padded = w + (w & 1);
    for (int y = 0; y < h && used < budget; ++y)
      for (int stored = 0; stored < padded && used < budget;) {
        if (at >= chunk.size()) {
          used = budget;
          break;
        }
        int b = chunk[at++], count = 1, value = b;
        ++used;
        // A byte with both top bits set is a run of its low 6 bits, so 0xC0 is a run of none. The
        // next byte is its value.
        if ((b & 0xC0) == 0xC0) {
          count = b & 0x3F;
          if (used >= budget) break;
          if (at >= chunk.size()) {
            used = budget;
            break;
          }
          value = chunk[at++];
          ++used;
        }
        // A count left over when the row ends is dropped, as in the decoder.
        for (; count > 0 && stored < padded; --count, ++stored)
          if (stored < w) out[size_t(y * w + stored)] = uint8_t(value);
      }
    return out;
  };
  // A fixed linear congruential generator, so that every run tests the same 300 chunks.
  uint32_t s = 99;
  auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  };
  for (int k = 0; k < 300; ++k) {
    int w = 1 + int(next() % 70), h = 1 + int(next() % 6);
    Bytes body(next() % 200);
    // About two thirds of the bytes are run counts.
    for (uint8_t& b : body) b = uint8_t(next() % 3 ? 0xC0 + next() % 64 : next());
    // Every third chunk claims a size of anywhere from 0 to two bytes more than its body. It is
    // cut inside runs or reads into the marker, which the reference sees as well.
    uint32_t size = k % 3 == 0 ? uint32_t(next() % (body.size() + 3)) : uint32_t(body.size());
    Bytes c(4 + body.size());
    for (size_t i = 0; i < 4; ++i) c[i] = uint8_t(size >> (8 * i));
    std::copy(body.begin(), body.end(), c.begin() + 4);
    int after;
    ASSERT_EQ(decode(c, w, h, 0xEE, &after), reference(c, w, h, 0xEE)) << "chunk " << k;
  }
}

TEST_F(AssetFilesTest, BitmapChunksCarryTheirSize) {
  // A bitmap chunk carries its width and height after its size.
  Bytes file = ztxb_data::bitmap_chunk(std::vector<uint8_t>{1, 2, 3, 4, 5, 6}.data(), 3, 2);
  file.push_back(0x5A);
  put("BMP.DAT", file);
  crt::FILE* f = crt::fopen("BMP.DAT", "rb");
  int16_t w, h;
  uint8_t* bitmap;
  EXPECT_TRUE(ztxb::read_rle_bitmap(f, &w, &h, &bitmap));
  // The marker next shows the reader stopped at the chunk's end.
  EXPECT_EQ(crt::fgetc(f), 0x5A);
  crt::fclose(f);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(std::vector<uint8_t>(bitmap, bitmap + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

// A bitmap chunk is refused, with nothing allocated, when its picture is
// larger than its bytes could fill (two bytes give at most 63 pixels), a side
// is beyond 32,767, or a picture larger than the screen has a size reaching
// past its file's end: such sizes asked for gigabytes.
TEST_F(AssetFilesTest, ADamagedBitmapChunkIsRefused) {
  auto chunk = [](uint32_t size, uint16_t w, uint16_t h, size_t bytes) {
    Bytes b = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24),
               uint8_t(w),    uint8_t(w >> 8),    uint8_t(h),          uint8_t(h >> 8)};
    // Each 0xC1 byte is a run count whose value is the next 0xC1, so every two bytes give one
    // pixel.
    b.resize(8 + bytes, 0xC1);  // runs of one pixel
    return b;
  };
  struct Case {
    const char* what;
    Bytes file;
    bool good;
  } cases[] = {
      {"a small picture", chunk(6, 3, 2, 6), true},
      {"32 pixels a byte", chunk(6, 32, 6, 6), true},
      {"more pixels than its bytes can give", chunk(6, 32, 7, 6), false},
      {"wider than 32,767", chunk(6, 0x8000, 0, 6), false},
      {"taller than 32,767", chunk(6, 0, 0x8000, 6), false},
      {"larger than the screen, its size reaching the file's end", chunk(2048, 256, 256, 2048), true},
      {"larger than the screen, its size one past the end", chunk(2049, 256, 256, 2048), false},
      {"a size of gigabytes", chunk(0x7FFFFFF0, 0x7000, 0x7000, 6), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("BMP.DAT", c.file);
    crt::FILE* f = crt::fopen("BMP.DAT", "rb");
    int16_t w, h;
    // Starts as a non-null value, so that a refusal is seen to set it to nullptr.
    uint8_t* bitmap = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(ztxb::read_rle_bitmap(f, &w, &h, &bitmap), c.good);
    crt::fclose(f);
    if (!c.good) {
      EXPECT_EQ(bitmap, nullptr);
    }
    // Frees the bitmap of a good case, or frees nullptr after a refusal.
    crt::free(bitmap);
  }
}

TEST_F(AssetFilesTest, ScreenPalettesAreShiftedToSixBitsAndUploaded) {
  ztxb::set_video_mode(0x13);
  ztxb::load_screen(1, ztxb::kScreen, true);
  const auto dac = pc::vga().dac();
  for (int i : {0, 1, 15, 100, 255}) {
    for (int c = 0; c < 3; ++c) {
      // Palette entries are held in six bits, and the DAC is loaded with the same values.
      EXPECT_LE(state().palette[i * 3 + c], 63);
      EXPECT_EQ(dac[i][c], state().palette[i * 3 + c]) << i;
    }
  }
  EXPECT_EQ(state().palette[15 * 3], 63);  // white: 255 >> 2
  // The picture itself reached the screen.
  int lit = 0;
  for (uint32_t x = 0; x < 320; ++x) lit += pc::vga_read8(ztxb::kScreen + 100 * 320 + x) != 0;
  EXPECT_GT(lit, 100);
}

TEST_F(AssetFilesTest, AScreenWithoutItsPaletteMarkerIsRefused) {
  Bytes scrs = ztxb_data::scrs_dat();
  // Bytes 12..15 of the table give the offset of screen 3's chunk. A 3-byte length begins at that
  // offset.
  uint32_t at = uint32_t(scrs[12]) | uint32_t(scrs[13]) << 8 | uint32_t(scrs[14]) << 16 | uint32_t(scrs[15]) << 24;
  uint32_t n = uint32_t(scrs[at]) | uint32_t(scrs[at + 1]) << 8 | uint32_t(scrs[at + 2]) << 16;
  // The chunk ends with its palette marker and then 768 palette bytes. Overwriting the marker
  // alone must make the load of screen 3 exit with its message.
  scrs[at + 4 + n - 769] = 13;
  put("SCRS.DAT", scrs);
  std::string printed;
  EXPECT_EQ(exit_code([] { ztxb::load_screen(3, ztxb::kScreen, true); }, &printed), 1);
  EXPECT_EQ(printed, "Error reading screen 3 palette in SCRS.DAT\r\n");
  reboot();
  // Screen 4, which was left as it was, still loads after a reboot.
  EXPECT_EQ(exit_code([] { ztxb::load_screen(4, ztxb::kScreen, true); }), -1);
}

TEST_F(AssetFilesTest, ExitScreensComeFromTheSubTableOfEntry8) {
  std::vector<uint8_t*> screens;
  for (int n = 0; n < 4; ++n) {
    uint8_t* s = static_cast<uint8_t*>(crt::calloc(1, 64000));
    // Only the first read passes true for its second argument.
    ztxb::read_exit_screen(n, n == 0, ztxb::lin(s));
    screens.push_back(s);
  }
  for (int n = 1; n < 4; ++n) EXPECT_NE(std::memcmp(screens[0], screens[size_t(n)], 64000), 0);
  // A last byte that is not 0 shows the final screen was filled to its end.
  EXPECT_NE(screens[3][64000 - 1], 0);
}

TEST_F(AssetFilesTest, MissingContainersAreNamed) {
  struct Case {
    const char* file;
    std::function<void()> read;
  } cases[] = {
      {"SCRS.DAT", [] { ztxb::load_screen(0, ztxb::kScreen, false); }},
      {"MISC.DAT", [] { ztxb::read_misc_picture(16, 184, 54, ztxb::kScreen); }},
      {"BUTTONS.DAT", [] { ztxb::read_panel_images(); }},
      {"HELPMSG.DAT", [] { ztxb::read_panel_images(); }},
  };
  for (const Case& c : cases) {
    // Every case starts from the full set of sample files with one of them removed. The reboot
    // gives it fresh state, so no earlier load hides the missing file.
    for (const auto& [n, bytes] : ztxb_data::sample_files()) put(n, bytes);
    std::filesystem::remove(root / c.file);
    reboot();
    std::string printed;
    EXPECT_EQ(exit_code(c.read, &printed), 1) << c.file;
    EXPECT_EQ(printed, std::string(c.file) + " not found.\r\n");
  }
}

TEST_F(AssetFilesTest, PanelImagesGlyphsAndHelpPicturesLoadAtTheirSizes) {
  ztxb::read_panel_images();
  for (int b = 0; b < 32; ++b) {
    SCOPED_TRACE(b);
    const ztxb::PanelButton& pb = ztxb::panel_buttons[b];
    bool pictures = b != 20 && b != 31;  // the view and the unused record have none
    // Each button has three pictures, one for each state.
    for (int s = 0; s < 3; ++s) EXPECT_EQ(pb.image[s].get() != nullptr, pictures);
    // Only the first 24 buttons have a help picture.
    if (b < 24) {
      EXPECT_EQ(pb.help_width, 320);
      EXPECT_NE(pb.help_picture.get(), nullptr);
    }
  }
  for (int g = 0; g < 26; ++g) {
    EXPECT_NE(state().letter_glyph[g].get(), nullptr);
    EXPECT_EQ(state().letter_width[g], 12);
    EXPECT_EQ(state().letter_height[g], 14);
  }
  for (int d = 0; d < 10; ++d) EXPECT_EQ(state().digit_width[d], 12);
  // Button 0's up picture is its rectangle's 15 x 12 pixels, framed.
  EXPECT_NE(ztxb::panel_buttons[0].image[0][0], 0);
  ztxb::free_panel_images();
  EXPECT_EQ(ztxb::panel_buttons[0].image[0].get(), nullptr);
}

TEST_F(AssetFilesTest, TheViewLayoutFollowsTheHelpLine) {
  for (int help : {0, 1}) {
    state().help_line = uint8_t(help);
    ztxb::set_view_layout();
    // The help line moves the view down by 7 rows. The other edges and the scale do not change.
    EXPECT_EQ(state().view_top, help ? 7 : 0);
    EXPECT_EQ(state().view_bottom, 153);
    EXPECT_EQ(state().view_right, 320);
    EXPECT_EQ(state().centre_column, 160);
    EXPECT_EQ(state().vertical_scale, 85 * 65536);
  }
  ztxb::set_video_mode(0x13);
  ztxb::init_mouse();
  ztxb::set_view_layout();
  int x, y;
  ztxb::set_mouse_position(0, 0);
  ztxb::get_mouse_position(&x, &y);
  // The mouse is held 3 pixels inside the screen on every side, whatever position is asked for.
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 3);
  ztxb::set_mouse_position(700, 300);
  ztxb::get_mouse_position(&x, &y);
  EXPECT_EQ(x, 316);
  EXPECT_EQ(y, 196);
}

TEST_F(AssetFilesTest, ThePanelPictureFillsTheScreenAndTheGaugeBackgroundIsKept) {
  load(0);
  ztxb::read_panel_images();
  ztxb::set_video_mode(0x13);
  state().gauge_row = 175;
  ztxb::show_panel_picture();
  std::vector<uint8_t> screen(64000);
  pc::vga_read(screen.data(), ztxb::kScreen, 64000);
  // The picture, with the gauge's marker drawn over it at its row.
  const uint8_t* picture = state().board_picture.get();
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      // The gauge marker is 17 × 8 pixels, drawn at x 225 from gauge_row.
      bool marker = y >= 175 && y < 183 && x >= 225 && x < 242;
      uint8_t want = marker ? state().gauge_marker[y - 175][x - 225] : picture[y * 320 + x];
      ASSERT_EQ(screen[size_t(y) * 320 + x], want) << x << "," << y;
    }
  for (int r = 0; r < 23; ++r) {
    // All 23 rows of the gauge's background, from row 161, are copied from the picture and marked
    // as saved.
    EXPECT_EQ(state().gauge_saved[r], 1);
    EXPECT_EQ(std::memcmp(state().gauge_background[r], picture + (161 + r) * 320 + 225, 17), 0);
  }
  EXPECT_EQ(std::memcmp(state().gauge_marker[0], ztxb::panel_buttons[21].image[0].get(), 17), 0);
}

}  // namespace
}  // namespace ztxb_test
