// The exported interface: records and their sizes, the handle registry, object creation,
// the flag merge, the GPU settings file, log texts and the version query.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

#include "develop_api.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::develop::test {
namespace {

// Pins the byte offsets and sizes of the exported records, so a field moved, resized or padded
// differently fails here. The histogram address row adds the display record's offset inside
// WEK_Convert (8) to pHistogram's offset inside WEK_Display (48), giving 56.
TEST(ConvertRecords, OffsetsAreThoseOfTheInterface) {
  struct Case {
    const char* field;
    std::size_t offset, expected;
  };
  // Worked gaps from the table: iOutput lies 1048576 bytes (1 << 20) past iRaw, and szDeviceName
  // runs from 1064 to dwStatus at 1124, 60 bytes.
  const Case cases[] = {
      {"WEK_Convert.strDisplay", offsetof(WEK_Convert, strDisplay), 8},
      {"WEK_Convert.strBayer", offsetof(WEK_Convert, strBayer), 272},
      {"WEK_Convert.strFilter", offsetof(WEK_Convert, strFilter), 528},
      {"WEK_Convert.strSensorInfo", offsetof(WEK_Convert, strSensorInfo), 784},
      {"WEK_Convert.dwOutputBits", offsetof(WEK_Convert, dwOutputBits), 1048},
      {"WEK_Convert.dwModeFlags", offsetof(WEK_Convert, dwModeFlags), 1052},
      {"WEK_Convert.iGpuMode", offsetof(WEK_Convert, iGpuMode), 1056},
      {"WEK_Convert.iConvertType", offsetof(WEK_Convert, iConvertType), 1060},
      {"WEK_Convert.szDeviceName", offsetof(WEK_Convert, szDeviceName), 1064},
      {"WEK_Convert.dwStatus", offsetof(WEK_Convert, dwStatus), 1124},
      {"WEK_Convert.szDeviceMemory", offsetof(WEK_Convert, szDeviceMemory), 1128},
      {"histogram address", offsetof(WEK_Convert, strDisplay) + offsetof(WEK_Display, pHistogram), 56},
      {"WEK_Display.wAutoHighPercent", offsetof(WEK_Display, wAutoHighPercent), 66},
      {"WEK_SensorInfo.dColorMatrix", offsetof(WEK_SensorInfo, dColorMatrix), 24},
      {"WEK_SensorInfo.qwCarried104", offsetof(WEK_SensorInfo, qwCarried104), 104},
      {"WEK_Histogram.iRaw", offsetof(WEK_Histogram, iRaw), 36},
      {"WEK_Histogram.iOutput", offsetof(WEK_Histogram, iOutput), 1048612},
      {"sizeof WEK_Convert", sizeof(WEK_Convert), 1296},
      {"sizeof WEK_Histogram", sizeof(WEK_Histogram), 1051720},
  };
  // Each case carries its field name, so a failure names the field and not just two numbers.
  for (const auto& c : cases) EXPECT_EQ(c.offset, c.expected) << c.field;
}

// With the default 12-bit depth, the scale maximum and the white-balance high limit both come to
// 4095, that is 2^12 - 1.
TEST(ConvertCreate, DefaultsWithoutSensorRecord) {
  Object o;
  ASSERT_EQ(o.create_result(), 0u);
  const WEK_Convert c = o.record();
  EXPECT_EQ(c.strSensorInfo.iDataBits, 12);
  EXPECT_EQ(c.strSensorInfo.iNoiseLevel, 400);
  EXPECT_EQ(c.strSensorInfo.iDarkOffset, 100);
  EXPECT_DOUBLE_EQ(c.strSensorInfo.dColorMatrix[0], 0.9543);
  EXPECT_DOUBLE_EQ(c.strSensorInfo.dColorMatrix[4], 1.3253);
  EXPECT_DOUBLE_EQ(c.strSensorInfo.dColorMatrix[8], 1.3459);
  EXPECT_EQ(c.strDisplay.iScaleMin, 0);
  EXPECT_EQ(c.strDisplay.iScaleMax, 4095);
  EXPECT_EQ(c.strDisplay.iWhiteBalanceHigh, 4095);
  EXPECT_EQ(c.strDisplay.iColorTemp, 6500);
  EXPECT_EQ(c.strDisplay.wAutoLowPercent, 2);
  EXPECT_EQ(c.strDisplay.wAutoHighPercent, 2);
  EXPECT_EQ(c.iGpuMode, WEK_GPU_MODE_CPU);  // no GPU back end in this build
  EXPECT_EQ(c.dwStatus & (WEK_STATUS_CUDA_USABLE | WEK_STATUS_OPENCL_FRAME), 0u);
  // A gamma of 0 is taken as 100 and written back when the frames take the parameters.
  EXPECT_EQ(c.strDisplay.iGamma, 100);
  // A histogram is attached at creation, so pHistogram on a fresh object is never null, and its
  // own wsize and convert type are already filled.
  ASSERT_NE(c.strDisplay.pHistogram, nullptr);
  EXPECT_EQ(c.strDisplay.pHistogram->wsize, 3144);
  EXPECT_EQ(c.strDisplay.pHistogram->wConvertType, WEK_BW_CONVERT);
  EXPECT_EQ(*api().NvOptimusEnablementCuda, 1u);
}

// Creating with a caller's sensor record writes back into it. The cleared word and the reserved
// bytes at 0 and 151 are zeroed, so the record is in-out. With 14 data bits, the scale maximum
// becomes 16383, 2^14 - 1.
TEST(ConvertCreate, SensorRecordIsCheckedAndCleared) {
  WEK_SensorInfo s = sensor(14);
  s.wCleared = 0x1234;
  s.bReserved112[0] = 0x55;
  s.bReserved112[151] = 0x66;
  WEK_HANDLE h = nullptr;
  ASSERT_EQ(api().WEK_ConvertCreate(&h, &s, WEK_BW_CONVERT), 0u);
  EXPECT_EQ(s.wCleared, 0);
  EXPECT_EQ(s.bReserved112[0], 0);
  EXPECT_EQ(s.bReserved112[151], 0);
  WEK_Convert c{};
  // A Get needs wsize set first; a zero wsize is refused as a pointer error, as the size table
  // below shows.
  c.wsize = sizeof c;
  ASSERT_EQ(api().WEK_ConvertGet(h, &c), 0u);
  EXPECT_EQ(c.strDisplay.iScaleMax, 16383);
  EXPECT_EQ(api().WEK_ConvertDelete(h), 0u);
}

// Each case breaks one rule while the others stay valid. The values sit just outside the accepted
// ranges: 7 and 17 data bits, a 263-byte record, and convert types 0 and 5.
TEST(ConvertCreate, RefusesBadArguments) {
  struct Case {
    const char* what;
    int bits;
    std::uint16_t wsize;
    int type;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"7 data bits", 7, 264, 1, WEK_CONVERT_ERR_ARGUMENT},
      {"17 data bits", 17, 264, 1, WEK_CONVERT_ERR_ARGUMENT},
      {"record too short", 12, 263, 1, WEK_CONVERT_ERR_ARGUMENT},
      {"convert type 0", 12, 264, 0, WEK_CONVERT_ERR_ARGUMENT},
      {"convert type 5", 12, 264, 5, WEK_CONVERT_ERR_ARGUMENT},
  };
  for (const auto& c : cases) {
    WEK_SensorInfo s = sensor(c.bits);
    s.wsize = c.wsize;
    WEK_HANDLE h = nullptr;
    EXPECT_EQ(api().WEK_ConvertCreate(&h, &s, c.type), c.expected) << c.what;
    // A refused create leaves the caller's handle null, so nothing half built is handed out.
    EXPECT_EQ(h, nullptr) << c.what;
  }
  // A null handle pointer is a pointer error. A non-null incoming handle is looked up: a listed
  // one is recreated in place (next test), and anything else, here the address of a plain int, is
  // a handle error.
  EXPECT_EQ(api().WEK_ConvertCreate(nullptr, nullptr, 1), WEK_CONVERT_ERR_POINTER);
  int not_an_object = 0;
  WEK_HANDLE h = &not_an_object;
  EXPECT_EQ(api().WEK_ConvertCreate(&h, nullptr, 1), WEK_CONVERT_ERR_HANDLE);
  // Each refusal leaves its own line in the module log, ending in CR LF, and the texts are matched
  // exactly.
  const std::string log = log_text();
  EXPECT_NE(log.find("---WEK_ConvertCreate WEK_SensorInfo: wrong iDataBits\r\n"), std::string::npos);
  EXPECT_NE(log.find("---WEK_ConvertCreate WEK_SensorInfo: wrong size\r\n"), std::string::npos);
  EXPECT_NE(log.find("---WEK_ConvertCreate invalid convert type\r\n"), std::string::npos);
  EXPECT_NE(log.find("---WEK_ConvertCreate HANDLE* invalid. Check pointer\r\n"), std::string::npos);
  EXPECT_NE(log.find("ERROR A0113001:"), std::string::npos);
}

// Creating over a listed handle keeps the same handle value and applies the new 10-bit depth. The
// scale maximum becomes 1023, so raw 1023 maps to 255 in the 8-bit output.
TEST(ConvertCreate, RecreatingAListedObjectKeepsItUsable) {
  Object o(WEK_PSEUDO_CONVERT);
  WEK_HANDLE h = o.get();
  WEK_SensorInfo s = sensor(10);
  ASSERT_EQ(api().WEK_ConvertCreate(&h, &s, WEK_BW_CONVERT), 0u);
  EXPECT_EQ(h, o.get());
  EXPECT_EQ(o.record().strDisplay.iScaleMax, 1023);
  std::uint16_t raw[4] = {0, 1023, 512, 2000};
  std::uint8_t out[4] = {};
  EXPECT_EQ(api().WEK_Convert16TO8(h, 0, 0, 4, 1, raw, out), 0u);
  EXPECT_EQ(out[1], 255);
}

// A deleted handle is refused by every entry point before any output is written: out keeps its
// 0xAB marker, and a second delete fails.
TEST(ConvertHandles, DeletedOrUnknownHandleIsRefused) {
  WEK_HANDLE h = nullptr;
  ASSERT_EQ(api().WEK_ConvertCreate(&h, nullptr, WEK_BW_CONVERT), 0u);
  ASSERT_EQ(api().WEK_ConvertDelete(h), 0u);
  std::uint16_t raw[4] = {100, 200, 300, 400};
  std::uint8_t out[4] = {0xAB, 0xAB, 0xAB, 0xAB};
  EXPECT_EQ(api().WEK_Convert16TO8(h, 0, 0, 2, 2, raw, out), WEK_CONVERT_ERR_HANDLE);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(api().WEK_ConvertDelete(h), WEK_CONVERT_ERR_HANDLE);
  WEK_Display d{};
  d.wsize = sizeof d;
  EXPECT_EQ(api().WEK_ConvertGetDisplay(h, &d), WEK_CONVERT_ERR_HANDLE);
  EXPECT_EQ(api().WEK_SetPseudoLut(h, nullptr, 3), WEK_CONVERT_ERR_HANDLE);
  // The handle is checked before the file name, so a path that does not exist still gives a handle
  // error, not a file error.
  EXPECT_EQ(api().WEK_LoadPseudoLut(h, 0, "/nonexistent"), WEK_CONVERT_ERR_HANDLE);
  EXPECT_EQ(api().WEK_ConvertGetDisplay(nullptr, &d), WEK_CONVERT_ERR_HANDLE);
  const std::string log = log_text();
  EXPECT_NE(log.find("---WEK_Convert16TO8 CheckHandle\r\n"), std::string::npos);
  EXPECT_NE(log.find("---WEK_SetPseudoLut CheckHandle\r\n"), std::string::npos);
  EXPECT_NE(log.find("---WEK_LoadPseudoLut CheckHandle\r\n"), std::string::npos);
}

// Every record call checks the record's size; a record is never read or written past its
// wsize.
TEST(ConvertRecords, SizeIsCheckedBeforeAnyFieldIsTouched) {
  Object o;
  enum Which { get, set, set_display, get_display, set_bayer, set_filter, set_sensor };
  struct Case {
    const char* what;
    Which which;
    std::uint16_t wsize;
    std::uint32_t expected;
  };
  // Worked limits: Get takes the full 1296 and refuses 1297, and 1100 ends inside szDeviceName
  // (1064 to 1124). GetDisplay needs 68 because wAutoHighPercent sits at 66 and is two bytes, so
  // 66 cuts it off. SetBayer accepts 12 but not 4. SetFilter refuses 12 but accepts 256.
  // SetSensorInfo refuses 95 and 265.
  const Case cases[] = {
      {"Get wsize 0", get, 0, WEK_CONVERT_ERR_POINTER},
      {"Get too large", get, 1297, WEK_CONVERT_ERR_WSIZE},
      {"Get too small for the texts", get, 1100, WEK_CONVERT_ERR_WSIZE},
      {"Get full", get, 1296, 0},
      {"Set too small", set, 900, WEK_CONVERT_ERR_WSIZE},
      {"SetDisplay too large", set_display, 265, WEK_CONVERT_ERR_WSIZE},
      {"SetDisplay too small", set_display, 8, WEK_CONVERT_ERR_WSIZE},
      {"SetDisplay wsize 0", set_display, 0, WEK_CONVERT_ERR_POINTER},
      {"GetDisplay too small", get_display, 66, WEK_CONVERT_ERR_WSIZE},
      {"GetDisplay just enough", get_display, 68, 0},
      {"SetBayer too large", set_bayer, 257, WEK_CONVERT_ERR_WSIZE},
      {"SetBayer wsize 4", set_bayer, 4, WEK_CONVERT_ERR_WSIZE},
      {"SetBayer just enough", set_bayer, 12, 0},
      {"SetFilter too small", set_filter, 12, WEK_CONVERT_ERR_WSIZE},
      {"SetFilter full", set_filter, 256, 0},
      {"SetSensorInfo too small", set_sensor, 95, WEK_CONVERT_ERR_WSIZE},
      {"SetSensorInfo too large", set_sensor, 265, WEK_CONVERT_ERR_WSIZE},
  };
  for (const auto& c : cases) {
    // The record sits at the start of a buffer filled with a marker; the call may change
    // only the first wsize bytes.
    alignas(8) unsigned char buffer[2048];
    // Every byte starts as 0x5A, then only the two-byte wsize is written over it. Any later byte
    // the call changes then differs from the copy taken below.
    std::memset(buffer, 0x5A, sizeof buffer);
    std::memcpy(buffer, &c.wsize, 2);
    if (c.which == set_sensor) {  // keep the object usable: a valid depth inside the record
      const int bits = 12;
      std::memcpy(buffer + offsetof(WEK_SensorInfo, iDataBits), &bits, 4);
    }
    unsigned char before[sizeof buffer];
    std::memcpy(before, buffer, sizeof buffer);
    std::uint32_t rc = 0;
    const WEK_HANDLE h = o.get();
    switch (c.which) {
      case get: rc = api().WEK_ConvertGet(h, reinterpret_cast<WEK_Convert*>(buffer)); break;
      case set: rc = api().WEK_ConvertSet(h, reinterpret_cast<WEK_Convert*>(buffer)); break;
      case set_display: rc = api().WEK_ConvertSetDisplay(h, reinterpret_cast<WEK_Display*>(buffer)); break;
      case get_display: rc = api().WEK_ConvertGetDisplay(h, reinterpret_cast<WEK_Display*>(buffer)); break;
      case set_bayer: rc = api().WEK_ConvertSetBayer(h, reinterpret_cast<WEK_Bayer*>(buffer)); break;
      case set_filter: rc = api().WEK_ConvertSetFilter(h, reinterpret_cast<WEK_Filter*>(buffer)); break;
      case set_sensor: rc = api().WEK_ConvertSetSensorInfo(h, reinterpret_cast<WEK_SensorInfo*>(buffer)); break;
    }
    EXPECT_EQ(rc, c.expected) << c.what;
    // A successful call may write within its wsize, and a refused one nowhere past the two-byte
    // wsize itself, so the scan starts at byte 2 at the least. For "Get full", bytes 1296 onward
    // must still hold 0x5A.
    const std::size_t untouched_from = c.expected == 0 ? c.wsize : 2;
    for (std::size_t i = std::max<std::size_t>(untouched_from, 2); i < sizeof buffer; ++i)
      if (buffer[i] != before[i]) {
        ADD_FAILURE() << c.what << ": byte " << i << " written";
        break;
      }
  }
  // A null record pointer gives the same pointer error as a zero wsize.
  EXPECT_EQ(api().WEK_ConvertGet(o.get(), nullptr), WEK_CONVERT_ERR_POINTER);
  const std::string log = log_text();
  EXPECT_NE(log.find("---WEK_ConvertSetDisplay Check wsize parameter\r\n"), std::string::npos);
  EXPECT_NE(log.find("---WEK_ConvertGet Check pstrConvert\r\n"), std::string::npos);
  EXPECT_NE(log.find("---WEK_ConvertSetDisplay Check pstrDisplay\r\n"), std::string::npos);
}

// Round trip through Set and Get. Reserved and carried words and the fourth Bayer byte come back
// exactly as written, while the histogram pointer and dwStatus stay the library's own.
TEST(ConvertRecords, GetAndSetCarryTheirFields) {
  Object o;
  WEK_Convert c = o.record();
  WEK_Histogram* own = c.strDisplay.pHistogram;
  c.strDisplay.iScaleMin = 10;
  c.strDisplay.iScaleMax = 3000;
  c.strDisplay.iReserved = 77;
  c.strDisplay.wAutoLowPercent = 5;
  c.strDisplay.wAutoHighPercent = 7;
  // A made-up address shows that Set does not take pHistogram from the caller's record.
  c.strDisplay.pHistogram = reinterpret_cast<WEK_Histogram*>(0x1234);
  c.strBayer.wFourthByte = 0xFF;
  c.strBayer.dwCarried = 0xCAFE;
  c.strFilter.dwCarried8 = 8;
  c.strFilter.dwCarried12 = 12;
  c.strSensorInfo.dwCarried96 = 96;
  c.strSensorInfo.qwCarried104 = 0x104104104ull;
  c.strSensorInfo.dColorMatrix[3] = 0.25;
  c.dwStatus = 0xFFFF;
  ASSERT_EQ(api().WEK_ConvertSet(o.get(), &c), 0u);
  const WEK_Convert back = o.record();
  EXPECT_EQ(back.strDisplay.pHistogram, own);  // never taken from a caller
  EXPECT_EQ(back.strDisplay.iScaleMin, 10);
  EXPECT_EQ(back.strDisplay.iScaleMax, 3000);
  EXPECT_EQ(back.strDisplay.iReserved, 77);
  EXPECT_EQ(back.strDisplay.wAutoLowPercent, 5);
  EXPECT_EQ(back.strDisplay.wAutoHighPercent, 7);
  EXPECT_EQ(back.strBayer.wFourthByte, 0xFF);
  EXPECT_EQ(back.strBayer.dwCarried, 0xCAFEu);
  EXPECT_EQ(back.strFilter.dwCarried8, 8u);
  EXPECT_EQ(back.strFilter.dwCarried12, 12u);
  EXPECT_EQ(back.strSensorInfo.dwCarried96, 96u);
  EXPECT_EQ(back.strSensorInfo.qwCarried104, 0x104104104ull);
  EXPECT_DOUBLE_EQ(back.strSensorInfo.dColorMatrix[3], 0.25);
  // dwStatus is filled by the library, so the 0xFFFF written does not come back.
  EXPECT_NE(back.dwStatus, 0xFFFFu);

  // The white-balance low limit is taken by SetDisplay but not returned by GetDisplay.
  WEK_Display d = o.display();
  d.wWhiteBalanceLow = 99;
  d.iGamma = 0;
  ASSERT_EQ(api().WEK_ConvertSetDisplay(o.get(), &d), 0u);
  WEK_Display g{};
  g.wsize = sizeof g;
  // Presetting 1 shows that GetDisplay leaves wWhiteBalanceLow as it found it, rather than
  // returning the 99 set above.
  g.wWhiteBalanceLow = 1;
  ASSERT_EQ(api().WEK_ConvertGetDisplay(o.get(), &g), 0u);
  EXPECT_EQ(g.wWhiteBalanceLow, 1);
  EXPECT_EQ(g.iGamma, 100);  // gamma 0 written back as 100

  // CPU device texts: the processor name line and the memory line.
  EXPECT_NE(std::string(back.szDeviceMemory).rfind("-;RAM ", 0), std::string::npos);
  EXPECT_NE(std::string(back.szDeviceName).find("\r\n"), std::string::npos);
}

// Flags of the conversion calls merge into the stored flags: bits 16 to 31 persist, bits 0
// to 15 come from the call within the call's mask, and bit 12 stores the flags whole.
TEST(ConvertFlags, MergeTable) {
  Object grey;
  Object colour(WEK_COLOR_CONVERT, nullptr);
  std::vector<std::uint16_t> raw(16 * 16, 500);
  std::vector<std::uint8_t> out(16 * 16 * 4);
  std::vector<std::uint16_t> out16(16 * 16 * 3);
  enum Call { to8, to24, pseudo, col, col16 };
  struct Step {
    Call call;
    std::uint32_t flags;
    std::uint32_t stored;
  };
  // Tracing the rule: 0x20 adds 0x10, giving 0x30. 0x1000 | 0x40000 is stored whole as 0x41000.
  // The next 0x20 keeps bit 18 and adds 0x30, giving 0x40030. The pseudo call's bit 23 joins bit
  // 18 as 0x840000. A zero call then changes nothing above bit 15.
  const Step steps[] = {
      {to8, 0x3, 0x3},                        // flip and mirror
      {to8, 0x20, 0x30},                      // automatic range adds the analysis bit
      {to8, 0x80, 0x0},                       // percentage range needs bit 12
      {to24, 0x100, 0x0},                     // 32-bit output is not stored
      {to8, 0x200, 0x0},                      // red first is a colour flag
      {to8, 0x1000 | 0x40000, 0x41000},       // stored whole
      {to8, 0x20, 0x40030},                   // bit 18 persists
      {pseudo, 0x800000, 0x840000},           // bit 23 joins bit 18
      {to8, 0, 0x840000},
      {col, 0x200 | 0x2, 0x202},              // the colour calls keep red first
      {col16, 0x1000, 0x1000},
  };
  // Each step runs on the grey or the colour object and reads back the stored flags. Return codes
  // are not checked here, only the merge, and the colour steps start from the colour object's own
  // flags.
  for (const auto& s : steps) {
    const bool on_colour = s.call == col || s.call == col16;
    const WEK_HANDLE h = on_colour ? colour.get() : grey.get();
    switch (s.call) {
      case to8: api().WEK_Convert16TO8(h, s.flags, 0, 16, 16, raw.data(), out.data()); break;
      case to24: api().WEK_Convert16TO24(h, s.flags, 0, 16, 16, raw.data(), out.data()); break;
      case pseudo: api().WEK_Convert16TOPSEUDO(h, s.flags, 0, 16, 16, raw.data(), out.data()); break;
      case col: api().WEK_Convert16TOCOL(h, s.flags, 1, 16, 16, raw.data(), out.data()); break;
      case col16: api().WEK_Convert16TOCOL16(h, s.flags, 1, 16, 16, raw.data(), out16.data()); break;
    }
    const auto& obj = on_colour ? colour : grey;
    EXPECT_EQ(obj.record().dwModeFlags, s.stored) << "flags 0x" << std::hex << s.flags;
  }
}

// A grey object refuses the colour call with an argument error and a log line, and dwColorMode
// stays 0. The pseudo call on the same object succeeds and sets dwColorMode to 0xFFFFFFFF.
TEST(ConvertTypes, ColourCallNeedsAColourObject) {
  Object o(WEK_BW_CONVERT);
  std::uint16_t raw[16] = {};
  std::uint8_t out[64] = {};
  EXPECT_EQ(api().WEK_Convert16TOCOL(o.get(), 0, 0, 4, 4, raw, out), WEK_CONVERT_ERR_ARGUMENT);
  EXPECT_NE(log_text().find("---WEK_Convert16TOCOL Wrong convert type. Create convert object with WEK_COLOR_CONVERT type!!\r\n"),
            std::string::npos);
  EXPECT_EQ(o.record().strBayer.dwColorMode, 0u);
  EXPECT_EQ(api().WEK_Convert16TOPSEUDO(o.get(), 0, 0, 4, 4, raw, out), 0u);
  EXPECT_EQ(o.record().strBayer.dwColorMode, 0xFFFFFFFFu);
}

// A zero width or negative height is an argument error, and a null input or output buffer is
// reported as a memory error.
TEST(ConvertArguments, ImageSizeBufferAndDepthAreChecked) {
  Object o;
  std::uint16_t raw[16] = {};
  std::uint8_t out[64] = {};
  EXPECT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, 0, 4, raw, out), WEK_CONVERT_ERR_ARGUMENT);
  EXPECT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, 4, -1, raw, out), WEK_CONVERT_ERR_ARGUMENT);
  EXPECT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, 4, 4, nullptr, out), WEK_CONVERT_ERR_MEMORY);
  EXPECT_EQ(api().WEK_Convert16TO24(o.get(), 0, 0, 4, 4, raw, nullptr), WEK_CONVERT_ERR_MEMORY);
  // The sensor setter stores any depth; a conversion refuses one it cannot handle.
  WEK_SensorInfo s = sensor(17);
  ASSERT_EQ(api().WEK_ConvertSetSensorInfo(o.get(), &s), 0u);
  // Depths 17 and 0 are stored by the setter yet refused at conversion; 16 converts.
  EXPECT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, 4, 4, raw, out), WEK_CONVERT_ERR_ARGUMENT);
  s = sensor(0);
  ASSERT_EQ(api().WEK_ConvertSetSensorInfo(o.get(), &s), 0u);
  EXPECT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, 4, 4, raw, out), WEK_CONVERT_ERR_ARGUMENT);
  s = sensor(16);
  ASSERT_EQ(api().WEK_ConvertSetSensorInfo(o.get(), &s), 0u);
  EXPECT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, 4, 4, raw, out), 0u);
}

// Filter flag 2 is set with no GPU present. After a CPU conversion the object marks the GPU frames
// stale, reports the denoiser not ready, and has dropped flag 2 from the stored filter flags. The
// output depth reads 8 after the 8-bit call.
TEST(ConvertStatus, CpuResizeMarksGpuFramesStale) {
  Object o;
  WEK_Filter f{};
  f.wsize = sizeof f;
  f.dwFilterFlags = 2;  // AI denoiser wanted
  ASSERT_EQ(api().WEK_ConvertSetFilter(o.get(), &f), 0u);
  std::uint16_t raw[16] = {};
  std::uint8_t out[64] = {};
  ASSERT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, 4, 4, raw, out), 0u);
  const WEK_Convert c = o.record();
  EXPECT_EQ(c.dwStatus & WEK_STATUS_GPU_STALE, WEK_STATUS_GPU_STALE);
  EXPECT_EQ(c.dwStatus & WEK_STATUS_DENOISER_READY, 0u);
  EXPECT_EQ(c.strFilter.dwFilterFlags & 2u, 0u);
  EXPECT_EQ(c.dwOutputBits, 8u);
}

// This program's OpenCL runtime finds no platform (an empty vendor folder): every start-up
// ends in an orderly way, which the crash guard must not take for a crash.
TEST(ConvertGpuSettings, NoOpenClPlatformIsNotTakenForACrash) {
  const auto file = programdata() / "wek" / "wek_develop_GPU.ini";
  // Two creations run back to back, so the second starts with the settings file and log the first
  // left. Both must come up on the CPU with OpenCLState 0x3 recorded.
  for (int round = 0; round < 2; ++round) {
    Object o;
    ASSERT_EQ(o.create_result(), 0u);
    EXPECT_EQ(o.record().iGpuMode, WEK_GPU_MODE_CPU);
    EXPECT_EQ(o.record().dwStatus & WEK_STATUS_OPENCL_FRAME, 0u);
    EXPECT_NE(wek::testsupport::read_text(file).find("OpenCLState = 0x3"), std::string::npos)
        << wek::testsupport::read_text(file);
  }
  const std::string log = log_text();
  // The line is matched with its doubled ending, \n then \r\n, exactly as it appears in the log.
  EXPECT_NE(log.find("Error 0 in  No platforms found. Check OpenCL installation!\n\r\n"), std::string::npos);
  EXPECT_EQ(log.find("Probably OpenCL init crashed"), std::string::npos);
}

// Set writes the requested GPU mode to wek_develop_GPU.ini at once. The record keeps the requested
// mode even though no GPU exists, and the device name says so.
TEST(ConvertGpuSettings, ModeIsWrittenBySetAndDelete) {
  const auto file = programdata() / "wek" / "wek_develop_GPU.ini";
  {
    Object o;
    WEK_Convert c = o.record();
    c.iGpuMode = WEK_GPU_MODE_OPENCL;
    ASSERT_EQ(api().WEK_ConvertSet(o.get(), &c), 0u);
    EXPECT_NE(wek::testsupport::read_text(file).find("GPU_Processing"), std::string::npos);
    EXPECT_NE(wek::testsupport::read_text(file).find("2"), std::string::npos);
    const WEK_Convert back = o.record();
    EXPECT_EQ(back.iGpuMode, WEK_GPU_MODE_OPENCL);
    EXPECT_STREQ(back.szDeviceName, "No GPU available");
    // Without an OpenCL frame the conversion still runs, on the CPU.
    std::uint16_t raw[4] = {0, 4095, 0, 4095};
    std::uint8_t out[8] = {};
    EXPECT_EQ(api().WEK_Convert16TO8(o.get(), 0, 0, 2, 2, raw, out), 0u);
    EXPECT_EQ(out[1], 255);
    c = o.record();
    c.iGpuMode = WEK_GPU_MODE_CUDA;
    ASSERT_EQ(api().WEK_ConvertSet(o.get(), &c), 0u);
    // A key written by another part of the library survives a rewrite.
    std::string text = wek::testsupport::read_text(file);
    text += "OpenCLState=7\n";
    // The file is rewritten here with an unspaced key. Delete must keep that key and writes it
    // back in its own spacing, as "OpenCLState = 7".
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }  // Delete writes the object's mode (CUDA)
  const std::string text = wek::testsupport::read_text(file);
  EXPECT_NE(text.find("[wek_develop]"), std::string::npos);
  // GPU_Processing = 1 is the CUDA mode set last, while OPENCL was written as 2 earlier, so Delete
  // writes the object's current mode.
  EXPECT_NE(text.find("GPU_Processing = 1"), std::string::npos) << text;
  EXPECT_NE(text.find("OpenCLState = 7"), std::string::npos) << text;
}

// The name output is the library's lowercased file name, and the folder is its directory with a
// trailing slash. Both are compared after canonical resolution, so a symbolic link in the path
// does not matter.
TEST(ConvertVersionInfo, NamesTheLibraryAndItsVersion) {
  char name[64] = {};
  char folder[512] = {};
  int a = 0, b = 0, c = 0;
  ASSERT_EQ(api().WEK_GetVersionInfoWEK_DEVELOP(name, sizeof name, folder, sizeof folder, &a, &b, &c), 0u);
  EXPECT_STREQ(name, "wek_develop.so");
  const std::string expected_folder = std::filesystem::canonical(library_path()).parent_path().string() + "/";
  EXPECT_EQ(std::filesystem::canonical(folder).string() + "/", expected_folder);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 51);
  EXPECT_EQ(c, 2642);
  // Small buffers are written within their length; null outputs are skipped.
  char small[5];
  std::memset(small, 'x', sizeof small);
  ASSERT_EQ(api().WEK_GetVersionInfoWEK_DEVELOP(small, 4, nullptr, 0, nullptr, nullptr, nullptr), 0u);
  EXPECT_STREQ(small, "wek");
  EXPECT_EQ(small[4], 'x');
}

// The name buffer doubles as a request: text starting with "printmodules" makes the query list the
// project's loaded modules first. The buffer is then overwritten with the library's own name.
TEST(ConvertVersionInfo, PrintModulesListsSevenArgumentQueriesOnly) {
  // A module with a four-output version query, as the interface drivers have.
  void* peer = dlopen((wek::testsupport::bin_dir().parent_path() / "tests" / "tq5_versionpeer.so").c_str(), RTLD_NOW);
  ASSERT_NE(peer, nullptr) << dlerror();
  // The peer exports a counter that must stay 0, showing the listing never called into the peer.
  auto calls = reinterpret_cast<int*>(dlsym(peer, "tq5_versionpeer_calls"));
  ASSERT_NE(calls, nullptr);
  char name[64] = "printmodules and more";
  char folder[512] = {};
  int a = 0, b = 0, c = 0;
  testing::internal::CaptureStdout();
  ASSERT_EQ(api().WEK_GetVersionInfoWEK_DEVELOP(name, sizeof name, folder, sizeof folder, &a, &b, &c), 0u);
  const std::string out = testing::internal::GetCapturedStdout();
  // Each listed module goes both to standard output and to the module log, as name V
  // major.minor.0.build with a CR LF ending.
  EXPECT_NE(out.find("wek_develop.so V1.51.0.2642\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("tq5_versionpeer"), std::string::npos) << out;
  EXPECT_EQ(*calls, 0);
  EXPECT_STREQ(name, "wek_develop.so");
  EXPECT_NE(log_text().find("wek_develop.so V1.51.0.2642\r\n"), std::string::npos);
  dlclose(peer);
}

}  // namespace
}  // namespace wek::develop::test

// Leak-checker controls of the sanitizer build; absent (null) elsewhere.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace wek::develop::test {
namespace {

// Unloading the library frees the objects a caller never deleted (the leak checker of the
// sanitizer build sees any that are left). A copy under another name is a fresh instance.
TEST(ConvertLibrary, UnloadFreesObjectsTheCallerDidNotDelete) {
  api();  // the platform library is loaded, so the copy finds it
  wek::testsupport::TempDir dir;
  const auto copy = dir.path() / "wek_develop_copy.so";
  std::filesystem::copy_file(library_path(), copy);
  // The module log keeps its state for the whole process on purpose; what the library
  // allocates while loading is not part of this check.
  if (__lsan_disable) __lsan_disable();
  // RTLD_LOCAL keeps the copy's symbols out of the global namespace, so its functions are reached
  // only through dlsym on this handle.
  void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (__lsan_enable) __lsan_enable();
  ASSERT_NE(lib, nullptr) << dlerror();
  auto create = reinterpret_cast<decltype(&::WEK_ConvertCreate)>(dlsym(lib, "WEK_ConvertCreate"));
  auto to8 = reinterpret_cast<decltype(&::WEK_Convert16TO8)>(dlsym(lib, "WEK_Convert16TO8"));
  ASSERT_NE(create, nullptr);
  // Three objects are created and used but never deleted. The only cleanup is the dlclose below,
  // which must release them for the leak checker to pass.
  for (int i = 0; i < 3; ++i) {
    WEK_HANDLE h = nullptr;
    ASSERT_EQ(create(&h, nullptr, WEK_BW_CONVERT), 0u);
    std::uint16_t raw[16] = {};
    std::uint8_t out[16] = {};
    ASSERT_EQ(to8(h, 0, 0, 4, 4, raw, out), 0u);
    // The other instance does not know this object.
    EXPECT_EQ(api().WEK_ConvertDelete(h), WEK_CONVERT_ERR_HANDLE);
  }
  // dlclose returns 0 when the copy unloads without error.
  EXPECT_EQ(dlclose(lib), 0);
}

}  // namespace
}  // namespace wek::develop::test
