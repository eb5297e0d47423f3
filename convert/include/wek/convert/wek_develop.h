// The image conversion library wek_develop: conversion objects that turn raw camera images
// (one 16-bit word per pixel, 8 to 16 valid bits) into display images.
//
// Every record begins with its size in bytes (wsize). The library reads and writes a caller's
// record only within that size and refuses a record too small for the fields a call needs.
// All records are little-endian and packed; their layout is part of the interface.
#pragma once

#include <stdint.h>

#include "wek/platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void* WEK_HANDLE;

// Result codes.
#define WEK_CONVERT_OK 0x00000000u
#define WEK_CONVERT_ERR_ARGUMENT 0xA0113001u     // convert type, sensor record, region, table format, size
#define WEK_CONVERT_ERR_HANDLE 0xA0113002u       // handle not in the conversion list
#define WEK_CONVERT_ERR_MEMORY 0xA0113003u       // buffer not accessible or memory not available
#define WEK_CONVERT_ERR_LUT_FILE 0xA0113004u     // pseudo-colour table file cannot be read
#define WEK_CONVERT_ERR_WSIZE 0x80113002u        // a record's wsize does not fit the record
#define WEK_CONVERT_ERR_WHITEBALANCE 0x80113004u // white balance could not be measured
#define WEK_CONVERT_ERR_GPU 0x80113005u          // a GPU pipeline step failed
#define WEK_CONVERT_ERR_POINTER 0x80113006u      // NULL handle pointer or record, or wsize 0

// Convert types.
#define WEK_BW_CONVERT 1
#define WEK_COLOR_CONVERT 2
#define WEK_PSEUDO_CONVERT 3
#define WEK_COLOR16_CONVERT 4

// Mode flags of the conversion and white-balance calls.
#define WEK_CONVERT_FLIP 0x1u
#define WEK_CONVERT_MIRROR 0x2u
#define WEK_CONVERT_AUTO_ANALYSE 0x10u
#define WEK_CONVERT_AUTO_MINMAX 0x20u
#define WEK_CONVERT_AUTO_10PERCENT 0x40u
#define WEK_CONVERT_AUTO_PERCENT 0x80u
#define WEK_CONVERT_OUTPUT32 0x100u
#define WEK_CONVERT_RED_FIRST 0x200u
#define WEK_CONVERT_STORE_FLAGS 0x1000u
#define WEK_CONVERT_CHROMA_BLUR 0x40000u
#define WEK_CONVERT_SHARPEN_STRONG 0x100000u
#define WEK_CONVERT_SHARPEN_EDGE 0x200000u
#define WEK_CONVERT_GPU_OPTION 0x400000u
#define WEK_CONVERT_NO_REGION_STATS 0x800000u

// GPU modes.
#define WEK_GPU_MODE_CPU (-1)
#define WEK_GPU_MODE_CUDA 1
#define WEK_GPU_MODE_OPENCL 2

// Status word bits.
#define WEK_STATUS_DENOISER_READY 0x1u
#define WEK_STATUS_GPU_STALE 0x2u
#define WEK_STATUS_OPENCL_FRAME 0x4u
#define WEK_STATUS_CUDA_USABLE 0x8u

#pragma pack(push, 1)

// Statistics block of a conversion object; its address is in WEK_Display.pHistogram.
typedef struct WEK_Histogram {
  uint16_t wsize;          // 3144: the block's size less the four raw histograms
  uint16_t wConvertType;   // convert type at create
  int32_t iOuterLow;       // automatic-range limits
  int32_t iOuterHigh;
  int32_t i10PercentLow;
  int32_t i10PercentHigh;
  int32_t iPercentLow;
  int32_t iPercentHigh;
  int32_t iMean;           // mean raw value
  uint8_t bUnused32[4];
  int32_t iRaw[4][65536];  // raw histograms (grey: the first; colour: one per Bayer position)
  int32_t iOutput[3][256]; // output histograms
  uint8_t bUnused1051684[36];
} WEK_Histogram;

typedef struct WEK_Display {
  uint16_t wsize;              // 264
  uint16_t wWhiteBalanceLow;   // white-balance low limit
  int32_t iWhiteBalanceHigh;   // white-balance high limit
  int32_t iScaleMin;           // raw value shown as black
  int32_t iScaleMax;           // raw value shown as white
  int32_t iColorTemp;          // kelvin; 0 or less is taken as 5000
  int32_t iTint;
  int32_t iSaturation;         // percent
  int32_t iChromaSaturation;   // percent
  int32_t iContrast;
  int32_t iGamma;              // gamma x 100; 0 is taken as 100
  int32_t iReserved;
  uint8_t bUnused44[4];
  WEK_Histogram* pHistogram;   // set by create, never taken from a caller
  uint8_t bUnused56[4];
  int32_t iToneCurveFlags;     // bit 0: transfer curve instead of the gamma power
  uint16_t wAutoLowPercent;    // percentages of the automatic range
  uint16_t wAutoHighPercent;
  uint8_t bUnused68[196];
} WEK_Display;

typedef struct WEK_Bayer {
  uint16_t wsize;        // 256
  uint16_t wFourthByte;  // low byte: fourth byte of every 32-bit colour pixel
  uint32_t dwColorMode;  // low byte: Bayer pattern code 0..3
  uint32_t dwCarried;
  uint8_t bUnused12[244];
} WEK_Bayer;

typedef struct WEK_Filter {
  uint16_t wsize;  // 256
  uint8_t bUnused2[2];
  uint32_t dwFilterFlags;  // bit 0 noise filter, bit 1 AI denoiser wanted
  uint32_t dwCarried8;
  uint32_t dwCarried12;
  uint8_t bUnused16[240];
} WEK_Filter;

typedef struct WEK_SensorInfo {
  uint16_t wsize;  // 264
  uint16_t wCleared;
  int32_t iNoiseLevel;
  int32_t iDataBits;       // valid bits per raw pixel, 8 to 16
  uint32_t dwSensorFlags;  // bit 0 colour sensor, bit 1 data aligned to the most significant bit
  int32_t iDarkOffset;
  int32_t iUnused20;
  double dColorMatrix[9];  // row by row
  uint32_t dwCarried96;
  uint8_t bUnused100[4];
  uint64_t qwCarried104;
  uint8_t bReserved112[152];
} WEK_SensorInfo;

typedef struct WEK_Convert {
  uint16_t wsize;  // 1296
  uint8_t bUnused2[6];
  WEK_Display strDisplay;
  WEK_Bayer strBayer;
  WEK_Filter strFilter;
  WEK_SensorInfo strSensorInfo;
  uint32_t dwOutputBits;  // 8, 24, 32 or 48
  uint32_t dwModeFlags;
  int32_t iGpuMode;       // -1 CPU, 1 CUDA, 2 OpenCL
  int32_t iConvertType;   // 1 grey, 2 colour, 3 pseudo colour, 4 colour with 16-bit channels
  char szDeviceName[60];
  uint32_t dwStatus;
  char szDeviceMemory[60];
  uint8_t bUnused1188[108];
} WEK_Convert;

#pragma pack(pop)

WEK_API uint32_t WEK_ConvertCreate(WEK_HANDLE* ph, WEK_SensorInfo* sensor, int convert_type);
WEK_API uint32_t WEK_ConvertDelete(WEK_HANDLE h);
WEK_API uint32_t WEK_ConvertGet(WEK_HANDLE h, WEK_Convert* convert);
WEK_API uint32_t WEK_ConvertSetDisplay(WEK_HANDLE h, WEK_Display* display);
WEK_API uint32_t WEK_ConvertSetBayer(WEK_HANDLE h, WEK_Bayer* bayer);
WEK_API uint32_t WEK_ConvertSetFilter(WEK_HANDLE h, WEK_Filter* filter);
WEK_API uint32_t WEK_ConvertSetSensorInfo(WEK_HANDLE h, WEK_SensorInfo* sensor);
WEK_API uint32_t WEK_LoadPseudoLut(WEK_HANDLE h, int format, const char* file_name);
WEK_API uint32_t WEK_Convert16TO8(WEK_HANDLE h, int flags, int ignored, int width, int height, const uint16_t* raw,
                                  uint8_t* out);
WEK_API uint32_t WEK_Convert16TO24(WEK_HANDLE h, int flags, int ignored, int width, int height, const uint16_t* raw,
                                   uint8_t* out);
WEK_API uint32_t WEK_Convert16TOCOL(WEK_HANDLE h, int flags, int color_mode, int width, int height,
                                    const uint16_t* raw, uint8_t* out);
WEK_API uint32_t WEK_Convert16TOPSEUDO(WEK_HANDLE h, int flags, int ignored, int width, int height,
                                       const uint16_t* raw, uint8_t* out);
WEK_API uint32_t WEK_Convert16TOCOL16(WEK_HANDLE h, int flags, int color_mode, int width, int height,
                                      const uint16_t* raw, uint16_t* out);
WEK_API uint32_t WEK_GetMaxLimit(float* r, float* g, float* b, float temperature, float tint, int data_bits);
WEK_API uint32_t WEK_GetWhiteBalance(WEK_HANDLE h, int* temperature, int* tint, int flags, int width, int height,
                                     const uint16_t* raw, int x0, int y0, int x1, int y1);
WEK_API uint32_t WEK_GetColorValues(float* temperature, float* tint, int r, int g, int b);
WEK_API uint32_t WEK_ConvertGetDisplay(WEK_HANDLE h, WEK_Display* display);
WEK_API uint32_t WEK_WhiteBalanceToDisplayStruct(WEK_HANDLE h, WEK_Display* display, int flags, int width,
                                                 int height, const uint16_t* raw, int x0, int y0, int x1, int y1);
WEK_API uint32_t WEK_SetPseudoLut(WEK_HANDLE h, const uint8_t* table, int bytes_per_entry);
WEK_API uint32_t WEK_ConvertSet(WEK_HANDLE h, WEK_Convert* convert);
WEK_API uint32_t WEK_GetVersionInfoWEK_DEVELOP(char* name, int name_length, char* folder, int folder_length,
                                               int* major, int* minor, int* build);

// Asks a dual-GPU display driver to run the process on the NVIDIA GPU.
WEK_EXPORT extern const uint32_t NvOptimusEnablementCuda;

#ifdef __cplusplus
}  // extern "C"

#include <cstddef>

static_assert(sizeof(WEK_Histogram) == 1051720);
static_assert(offsetof(WEK_Histogram, iMean) == 28);
static_assert(offsetof(WEK_Histogram, iRaw) == 36);
static_assert(offsetof(WEK_Histogram, iOutput) == 1048612);

static_assert(sizeof(WEK_Display) == 264);
static_assert(offsetof(WEK_Display, wWhiteBalanceLow) == 2);
static_assert(offsetof(WEK_Display, iWhiteBalanceHigh) == 4);
static_assert(offsetof(WEK_Display, iScaleMin) == 8);
static_assert(offsetof(WEK_Display, iScaleMax) == 12);
static_assert(offsetof(WEK_Display, iColorTemp) == 16);
static_assert(offsetof(WEK_Display, iTint) == 20);
static_assert(offsetof(WEK_Display, iSaturation) == 24);
static_assert(offsetof(WEK_Display, iChromaSaturation) == 28);
static_assert(offsetof(WEK_Display, iContrast) == 32);
static_assert(offsetof(WEK_Display, iGamma) == 36);
static_assert(offsetof(WEK_Display, iReserved) == 40);
static_assert(offsetof(WEK_Display, pHistogram) == 48);
static_assert(offsetof(WEK_Display, iToneCurveFlags) == 60);
static_assert(offsetof(WEK_Display, wAutoLowPercent) == 64);
static_assert(offsetof(WEK_Display, wAutoHighPercent) == 66);

static_assert(sizeof(WEK_Bayer) == 256);
static_assert(offsetof(WEK_Bayer, wFourthByte) == 2);
static_assert(offsetof(WEK_Bayer, dwColorMode) == 4);
static_assert(offsetof(WEK_Bayer, dwCarried) == 8);

static_assert(sizeof(WEK_Filter) == 256);
static_assert(offsetof(WEK_Filter, dwFilterFlags) == 4);
static_assert(offsetof(WEK_Filter, dwCarried8) == 8);
static_assert(offsetof(WEK_Filter, dwCarried12) == 12);

static_assert(sizeof(WEK_SensorInfo) == 264);
static_assert(offsetof(WEK_SensorInfo, iNoiseLevel) == 4);
static_assert(offsetof(WEK_SensorInfo, iDataBits) == 8);
static_assert(offsetof(WEK_SensorInfo, dwSensorFlags) == 12);
static_assert(offsetof(WEK_SensorInfo, iDarkOffset) == 16);
static_assert(offsetof(WEK_SensorInfo, dColorMatrix) == 24);
static_assert(offsetof(WEK_SensorInfo, dwCarried96) == 96);
static_assert(offsetof(WEK_SensorInfo, qwCarried104) == 104);
static_assert(offsetof(WEK_SensorInfo, bReserved112) == 112);

static_assert(sizeof(WEK_Convert) == 1296);
static_assert(offsetof(WEK_Convert, strDisplay) == 8);
static_assert(offsetof(WEK_Convert, strBayer) == 272);
static_assert(offsetof(WEK_Convert, strFilter) == 528);
static_assert(offsetof(WEK_Convert, strSensorInfo) == 784);
static_assert(offsetof(WEK_Convert, dwOutputBits) == 1048);
static_assert(offsetof(WEK_Convert, dwModeFlags) == 1052);
static_assert(offsetof(WEK_Convert, iGpuMode) == 1056);
static_assert(offsetof(WEK_Convert, iConvertType) == 1060);
static_assert(offsetof(WEK_Convert, szDeviceName) == 1064);
static_assert(offsetof(WEK_Convert, dwStatus) == 1124);
static_assert(offsetof(WEK_Convert, szDeviceMemory) == 1128);
#endif
