/*
 * Converts the decoded bytes of text entries into the bytes written out.
 * archive_choose_output_filter picks a filter from the record's host type and announces the choice
 * by message. archive_filter_bytes applies a filter value to one run of bytes. The two share no
 * state, so the caller keeps the chosen value and passes it in on each call.
 */
#include "install/output_filters.h"

#include <cstring>

#include "install/archive_reader.h"

namespace install {

// Indexed by the input byte, it gives the byte to write, so EBCDIC output keeps the input's
// length.
const uint8_t ebcdic_to_ascii[256] = {
    0,   1,   2,   3,   156, 9,   134, 127, 151, 141, 142, 11,  12,  13,  14,  15,
    16,  17,  18,  19,  157, 133, 8,   135, 24,  25,  146, 143, 28,  29,  30,  31,
    128, 129, 130, 131, 132, 10,  23,  27,  136, 137, 138, 139, 140, 5,   6,   7,
    144, 145, 22,  147, 148, 149, 150, 4,   152, 153, 154, 155, 20,  21,  158, 26,
    32,  160, 161, 162, 163, 164, 165, 166, 167, 168, 91,  46,  60,  40,  43,  33,
    38,  169, 170, 171, 172, 173, 174, 175, 176, 177, 93,  36,  42,  41,  59,  94,
    45,  47,  178, 179, 180, 181, 182, 183, 184, 185, 124, 44,  37,  95,  62,  63,
    186, 187, 188, 189, 190, 191, 192, 193, 194, 96,  58,  35,  64,  39,  61,  34,
    195, 97,  98,  99,  100, 101, 102, 103, 104, 105, 196, 197, 198, 199, 200, 201,
    202, 106, 107, 108, 109, 110, 111, 112, 113, 114, 203, 204, 205, 206, 207, 208,
    209, 126, 115, 116, 117, 118, 119, 120, 121, 122, 210, 211, 212, 213, 214, 215,
    216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231,
    123, 65,  66,  67,  68,  69,  70,  71,  72,  73,  232, 233, 234, 235, 236, 237,
    125, 74,  75,  76,  77,  78,  79,  80,  81,  82,  238, 239, 240, 241, 242, 243,
    92,  159, 83,  84,  85,  86,  87,  88,  89,  90,  244, 245, 246, 247, 248, 249,
    48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  250, 251, 252, 253, 254, 255,
};

// Only host types 3, 12 and 13 send a message; every other host type gets no filter and no
// message.
int32_t archive_choose_output_filter(ArchiveEntryRecord* record) {
  switch (record->host_type) {
    case 3:
      archive_send_message(0, ARCHIVE_MSG_LINE_ENDS, record);
      return OUTPUT_FILTER_LINE_ENDS;
    case 12:
    case 13:
      archive_send_message(0, ARCHIVE_MSG_EBCDIC, record);
      return OUTPUT_FILTER_EBCDIC;
    default:
      return OUTPUT_FILTER_NONE;
  }
}

int32_t archive_filter_bytes(int32_t filter, const uint8_t* in, int32_t count, uint8_t* out) {
  if (filter == OUTPUT_FILTER_LINE_ENDS) {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
      // Input 41 0A 42 becomes 41 0D 0A 42, and the call returns 4.
      if (in[i] == 0x0A) out[n++] = 0x0D;
      out[n++] = in[i];
    }
    return n;
  }
  if (filter == OUTPUT_FILTER_EBCDIC) {
    for (int32_t i = 0; i < count; ++i) out[i] = ebcdic_to_ascii[in[i]];
    return count;
  }
  // Any other filter value, OUTPUT_FILTER_NONE included, copies the bytes unchanged.
  std::memcpy(out, in, size_t(count));
  return count;
}

}  // namespace install
