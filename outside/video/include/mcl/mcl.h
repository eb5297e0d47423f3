/* Video-writing library "libmcl-7.0.1": writes image sequences as AVI, MPEG or WMV files.
 *
 * This build sits on FFmpeg (libavformat, libavcodec, libswscale). Callers bind its functions
 * by name at run time; the Mcl*Fn typedefs below give their types.
 *
 * A writer (MclVideo) collects its settings first and opens its file with the first image it
 * is given; MclWriteClose finishes the file, and fails when the file could not be created,
 * written or finished (the first image's failure included). 32-bit frames of uncompressed AVI
 * files are stored opaque. Images (MclImage) hold pixels top-down, rows
 * without padding: 8 bits grey, 24 bits red-green-blue, 32 bits red-green-blue-unused.
 *
 * Numbers this library gives meaning to:
 *   file formats   6 AVI, 11 MPEG program stream, 25 ASF (WMV)
 *   AVI codec      four-character code; 0x20424944 ("DIB ") and 0 store uncompressed frames
 *                  (24 bits blue-green-red or 32 bits blue-green-red-unused, as set by
 *                  MclVideoSetFormat); other codes are refused when the file is opened
 *   MPEG codec     1 MPEG-1 video in an MPEG-1 system stream (the default),
 *                  2 MPEG-2 video in an MPEG-2 program stream
 *   presets        MclSetFormatPreset(preset, variant): preset 5 selects the MPEG program
 *                  stream with the codec already set (variant: key frame distance in frames,
 *                  0 keeps the current one); preset 10 selects WMV version 8 in ASF (variant
 *                  unused). Other presets are refused.
 *   bit rates      kbit/s: average, minimum, maximum (0 = not limited). The stand-in encodes
 *                  at the average rate; the other two are kept and reported back.
 *   quality        0.0 normal, anything above 0.5 high (slower motion search, rate-distortion
 *                  macroblock decisions)
 *   frame rate     frames per second; MPEG takes the nearest of its legal rates (23.976, 24,
 *                  25, 29.97, 30, 50, 59.94, 60), MclVideoGetFrameRate reports the rate used
 *   sizes          MPEG and WMV frames are stored with even width and height (one column or
 *                  row less for odd sizes) and at most 4094 pixels a side (scaled down with
 *                  their aspect kept); images are resampled to the stored size when written
 *   splitting      MclSetSplitting is accepted and kept; files are never split (the AVI
 *                  writer switches to the extended index by itself past 1 GiB)
 *   keep duration  accepted and kept; frames are always stamped at the constant frame rate
 *   codec dialog   this build has none: MclVideoHasCodecDlg reports 0
 *
 * Results: 0 success, a negative MCL_E_* code on failure; MclGetErrorStr describes the last
 * failure of the calling thread.
 *
 * Handles may be used from several threads; calls on one handle run one after the other. A
 * call already inside a handle that another thread frees completes; any later call with that
 * handle is refused with MCL_E_ARGUMENT (0 from the getters that return a value).
 *
 * FFmpeg's messages go to the library's log "libmcl" in the common application-data folder
 * (written only when the user has created it), never to standard error.
 */
#ifndef MCL_MCL_H
#define MCL_MCL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(MCL_BUILDING)
#define MCL_API __attribute__((visibility("default")))
#else
#define MCL_API
#endif

#define MCL_OK 0
#define MCL_E_ARGUMENT (-1)
#define MCL_E_STATE (-2)
#define MCL_E_CODEC (-3)
#define MCL_E_FILE (-4)
#define MCL_E_MEMORY (-5)
#define MCL_E_ENCODE (-6)

#define MCL_FILE_AVI 6
#define MCL_FILE_MPEG 11
#define MCL_FILE_WMV 25
#define MCL_CODEC_DIB 0x20424944u
#define MCL_CODEC_MPEG1 1u
#define MCL_CODEC_MPEG2 2u

typedef struct MclVideo MclVideo;
typedef struct MclImage MclImage;

/* A device-independent bitmap: rows bottom-up, each padded to `stride` bytes, pixels
 * blue-green-red (24 bits) or blue-green-red-unused (32 bits). */
typedef struct MclDib {
  int width;
  int height;
  int bitsPerPixel;
  int stride;
  const void* bits;
} MclDib;

MCL_API MclVideo* MclCreate(void);
MCL_API int MclFree(MclVideo* video);

MCL_API int MclVideoSetFileName(MclVideo* video, const char* file);
/* Copies the file name (cut to size - 1 characters); returns its full length. */
MCL_API int MclVideoGetFileName(MclVideo* video, char* buffer, int size);
MCL_API int MclVideoSetFileFormat(MclVideo* video, int format);
MCL_API int MclVideoSetFormat(MclVideo* video, int width, int height, int bits);
MCL_API int MclVideoGetFormat(MclVideo* video, int* width, int* height, int* bits);
MCL_API int MclVideoSetCodec(MclVideo* video, uint32_t codec);
MCL_API uint32_t MclVideoGetCodec(MclVideo* video);
MCL_API int MclVideoSetBitRate(MclVideo* video, int average, int minimum, int maximum);
MCL_API int MclVideoGetBitRate(MclVideo* video, int* average, int* minimum, int* maximum);
MCL_API int MclVideoSetQuality(MclVideo* video, double quality);
MCL_API int MclVideoSetFrameRate(MclVideo* video, double fps);
MCL_API double MclVideoGetFrameRate(MclVideo* video);
MCL_API int MclVideoSetKeyFrameRate(MclVideo* video, int frames);
MCL_API int MclVideoSetKeepDuration(MclVideo* video, int keep);
MCL_API int MclSetFormatPreset(MclVideo* video, int preset, int variant);
MCL_API int MclSetSplitting(MclVideo* video, double bytes);
MCL_API int MclVideoHasCodecDlg(MclVideo* video);
/* Shows the codec's own dialog; returns non-zero when the user accepted it. */
MCL_API int MclVideoShowCodecDlg(MclVideo* video, void* parent);

MCL_API int MclWriteImage(MclVideo* video, MclImage* image);
MCL_API int MclWriteClose(MclVideo* video);

MCL_API MclImage* MclImgCreate(void);
MCL_API int MclImgFree(MclImage* image);
/* New size and depth (8, 24 or 32 bits); the pixels become black. */
MCL_API int MclImgRedim(MclImage* image, int width, int height, int bits);
/* Copies top-down pixels; stride 0 means rows without padding. */
MCL_API int MclImgSetPixels(MclImage* image, int width, int height, int bits, const void* data,
                            int stride);
MCL_API int MclDIBToImg(MclImage* image, const MclDib* dib);
MCL_API int MclImgResample(MclImage* image, int width, int height);
MCL_API int MclImgGetFormat(MclImage* image, int* width, int* height, int* bits);

MCL_API const char* MclGetErrorStr(void);

typedef MclVideo* (*MclCreateFn)(void);
typedef int (*MclFreeFn)(MclVideo*);
typedef int (*MclVideoSetFileNameFn)(MclVideo*, const char*);
typedef int (*MclVideoGetFileNameFn)(MclVideo*, char*, int);
typedef int (*MclVideoSetFileFormatFn)(MclVideo*, int);
typedef int (*MclVideoSetFormatFn)(MclVideo*, int, int, int);
typedef int (*MclVideoGetFormatFn)(MclVideo*, int*, int*, int*);
typedef int (*MclVideoSetCodecFn)(MclVideo*, uint32_t);
typedef uint32_t (*MclVideoGetCodecFn)(MclVideo*);
typedef int (*MclVideoSetBitRateFn)(MclVideo*, int, int, int);
typedef int (*MclVideoGetBitRateFn)(MclVideo*, int*, int*, int*);
typedef int (*MclVideoSetQualityFn)(MclVideo*, double);
typedef int (*MclVideoSetFrameRateFn)(MclVideo*, double);
typedef double (*MclVideoGetFrameRateFn)(MclVideo*);
typedef int (*MclVideoSetKeyFrameRateFn)(MclVideo*, int);
typedef int (*MclVideoSetKeepDurationFn)(MclVideo*, int);
typedef int (*MclSetFormatPresetFn)(MclVideo*, int, int);
typedef int (*MclSetSplittingFn)(MclVideo*, double);
typedef int (*MclVideoHasCodecDlgFn)(MclVideo*);
typedef int (*MclVideoShowCodecDlgFn)(MclVideo*, void*);
typedef int (*MclWriteImageFn)(MclVideo*, MclImage*);
typedef int (*MclWriteCloseFn)(MclVideo*);
typedef MclImage* (*MclImgCreateFn)(void);
typedef int (*MclImgFreeFn)(MclImage*);
typedef int (*MclImgRedimFn)(MclImage*, int, int, int);
typedef int (*MclImgSetPixelsFn)(MclImage*, int, int, int, const void*, int);
typedef int (*MclDIBToImgFn)(MclImage*, const MclDib*);
typedef int (*MclImgResampleFn)(MclImage*, int, int);
typedef const char* (*MclGetErrorStrFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* MCL_MCL_H */
