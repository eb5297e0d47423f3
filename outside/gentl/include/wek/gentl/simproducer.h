/* Test control of the simulated GenTL producer "wek_simproducer.cti".
 *
 * Besides the GenTL functions the producer exports these functions, which tests (and the
 * drivers' tests) look up with dlsym on the loaded producer. The configuration they set
 * lives in the process and survives GCInitLib / GCCloseLib, so a test configures the
 * cameras before the code under test opens the producer.
 *
 * Camera models:
 *   "mono"      monochrome area camera (Mono8/10/12/12msb/16), no time stamp feature
 *   "timestamp" as "mono" plus the camera time stamp feature WEKTimestamp; with it set to
 *               BINARY or ASCII_BINARY the camera writes the image number (4 values) and
 *               the local time (century, year, month, day, hour, minute, second and three
 *               pairs of microsecond digits) as 14 BCD bytes into the first 14 pixels
 *               (ASCII draws nothing)
 *   "swir"      short-wave infrared camera with the sensor correction features (NUC...)
 * Each camera's description XML lies in its register space at the "local:" URL the
 * remote device port reports. Without configuration the producer has one "mono" camera
 * with serial number 1001.
 *
 * Images: after DSStartAcquisition and the AcquisitionStart command, the camera fills the
 * oldest queued buffer at AcquisitionFrameRate (when AcquisitionFrameRateEnable is set,
 * else 30 Hz), or one image per TriggerSoftware when the FrameStart trigger is on with
 * source Software. In manual mode nothing runs by itself; WekSim_Step delivers images.
 * Pixel (x, y) of image n (n counting from 1 after each acquisition start) holds
 * (x + y + n) masked to the format's bit depth; "Mono12msb" stores it shifted to the top
 * of the 16-bit word. Time stamps are nanoseconds since 1 January 1970 UTC.
 */
#ifndef WEK_GENTL_SIMPRODUCER_H
#define WEK_GENTL_SIMPRODUCER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WEKSIM_EXPORT __attribute__((visibility("default")))

/* Flags of WekSim_AddCamera. */
#define WEKSIM_FLAG_ZIPPED_XML 0x1  /* description stored zipped (".zip" URL) */
#define WEKSIM_FLAG_URL_ONLY 0x2    /* no URL details through GCGetPortURLInfo: only GCGetPortURL */
#define WEKSIM_FLAG_TWO_STREAMS 0x4 /* the device offers two data streams */

/* Results of the control functions. */
#define WEKSIM_OK 0
#define WEKSIM_ERR_UNKNOWN_MODEL -1
#define WEKSIM_ERR_EXISTS -2
#define WEKSIM_ERR_NO_CAMERA -3
#define WEKSIM_ERR_BAD_ARGUMENT -4
#define WEKSIM_ERR_NOT_STREAMING -5

/* Back to the default configuration: one "mono" camera 1001, no faults. Cameras that are
 * open keep working until they are closed. */
typedef int32_t (*PWekSim_Reset)(void);
/* No cameras at all. */
typedef int32_t (*PWekSim_RemoveAllCameras)(void);
/* Adds a camera (serial numbers are unique) on the interface of that ID (NULL or "" =
 * "WEKSIM-IF0"); its device ID is "WEKSIM-<serial>". */
typedef int32_t (*PWekSim_AddCamera)(const char* model, uint32_t serial, const char* interfaceId, uint32_t flags);
/* The camera disappears: it leaves the device list at the next update, and an open
 * handle's port and stream calls fail with GC_ERR_IO / GC_ERR_NOT_AVAILABLE. */
typedef int32_t (*PWekSim_RemoveCamera)(uint32_t serial);
/* Fault injection. serial 0 addresses the producer, else that camera. Faults:
 *   producer: "init_fail" (GCInitLib fails with the value as error code when non-zero),
 *             "tlopen_fail" (TLOpen fails with the value)
 *   camera:   "open_fail" (IFOpenDevice fails with the value; 0 clears),
 *             "busy" (non-zero: opened by another application: access status BUSY and
 *                     IFOpenDevice fails with GC_ERR_RESOURCE_IN_USE),
 *             "revoke_refuse" (the next <value> DSRevokeBuffer calls fail with GC_ERR_BUSY),
 *             "event_error" (the next <value> EventGetData calls fail with GC_ERR_ERROR),
 *             "event_abort" (the next <value> EventGetData calls return GC_ERR_ABORT without
 *                          an EventKill, as a wait the producer ended by itself),
 *             "no_base" (the next <value> BUFFER_INFO_BASE queries fail),
 *             "port_fail" (the next <value> port reads and writes fail with GC_ERR_IO;
 *                          -1 = until cleared with 0),
 *             "queue_delay_ms" (every DSQueueBuffer on the camera's streams waits this long
 *                          before it queues, without holding the producer's lock; counted
 *                          as "queue_delays" when the wait begins; 0 clears),
 *             "no_save" (non-zero: the NUC save commands write no file).
 * and stream settings of the camera:
 *             "announce_min" (STREAM_INFO_BUF_ANNOUNCE_MIN, 1 by default),
 *             "defines_payload" (non-zero: STREAM_INFO_DEFINES_PAYLOADSIZE is true and
 *                                STREAM_INFO_PAYLOAD_SIZE gives the payload). */
typedef int32_t (*PWekSim_SetFault)(uint32_t serial, const char* fault, int64_t value);
/* Gates for a camera's slow producer calls, "DSStartAcquisition" or "DSQueueBuffer" (every
 * call of that name on the camera's streams, the consumer's acquisition thread included).
 * WEKSIM_GATE_CLOSED holds each call that arrives, without the producer's lock, counted as
 * "<call>_held" when it stops; WEKSIM_GATE_PASS lets the calls held now go on and keeps
 * holding later ones (WEKSIM_ERR_BAD_ARGUMENT when the gate is not closed);
 * WEKSIM_GATE_OPEN lets every held call go and holds no more. WekSim_Reset opens every
 * gate. */
#define WEKSIM_GATE_OPEN 0
#define WEKSIM_GATE_CLOSED 1
#define WEKSIM_GATE_PASS 2
typedef int32_t (*PWekSim_SetGate)(uint32_t serial, const char* call, int32_t state);
/* Replaces the camera's description URLs with <urls>: <length> bytes holding one or more
 * URLs, each ended by a NUL (the last NUL may be left out); length 0 restores the
 * camera's own URL. The description is then also readable at the address of the first
 * "local:" URL with a size, followed by zeros up to that size. */
typedef int32_t (*PWekSim_SetPortUrls)(uint32_t serial, const char* urls, size_t length);
/* Manual mode: images only through WekSim_Step. */
typedef int32_t (*PWekSim_SetManualMode)(uint32_t serial, int32_t manual);
/* Delivers up to <count> images now into the camera's open, acquiring stream (as far as
 * buffers are queued); returns how many were delivered or a negative WEKSIM_ERR_. */
typedef int32_t (*PWekSim_Step)(uint32_t serial, uint32_t count);
/* Direct register access behind the consumer's back. */
typedef int32_t (*PWekSim_ReadRegister)(uint32_t serial, uint64_t address, void* buffer, size_t size);
typedef int32_t (*PWekSim_WriteRegister)(uint32_t serial, uint64_t address, const void* buffer, size_t size);
/* Counters of a camera: "opens", "closes", "acquisition_starts", "acquisition_active",
 * "images", "lost_images" (no buffer queued), "port_reads", "port_writes", "queue_delays"
 * (DSQueueBuffer calls slowed by "queue_delay_ms"), "DSStartAcquisition_held" and
 * "DSQueueBuffer_held" (calls held at their gate). -1 when the
 * camera or counter is unknown. */
typedef int64_t (*PWekSim_GetCounter)(uint32_t serial, const char* counter);

WEKSIM_EXPORT int32_t WekSim_Reset(void);
WEKSIM_EXPORT int32_t WekSim_RemoveAllCameras(void);
WEKSIM_EXPORT int32_t WekSim_AddCamera(const char* model, uint32_t serial, const char* interfaceId, uint32_t flags);
WEKSIM_EXPORT int32_t WekSim_RemoveCamera(uint32_t serial);
WEKSIM_EXPORT int32_t WekSim_SetFault(uint32_t serial, const char* fault, int64_t value);
WEKSIM_EXPORT int32_t WekSim_SetGate(uint32_t serial, const char* call, int32_t state);
WEKSIM_EXPORT int32_t WekSim_SetPortUrls(uint32_t serial, const char* urls, size_t length);
WEKSIM_EXPORT int32_t WekSim_SetManualMode(uint32_t serial, int32_t manual);
WEKSIM_EXPORT int32_t WekSim_Step(uint32_t serial, uint32_t count);
WEKSIM_EXPORT int32_t WekSim_ReadRegister(uint32_t serial, uint64_t address, void* buffer, size_t size);
WEKSIM_EXPORT int32_t WekSim_WriteRegister(uint32_t serial, uint64_t address, const void* buffer, size_t size);
WEKSIM_EXPORT int64_t WekSim_GetCounter(uint32_t serial, const char* counter);

#ifdef __cplusplus
}
#endif

#endif /* WEK_GENTL_SIMPRODUCER_H */
