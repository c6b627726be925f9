#pragma once
// Resize entry point of the ipp80 library: scales a picture of four 8-bit
// channels per pixel to a new size. All four channels are resized alike.
//
// Mapping: destination pixel d on an axis samples the source at
//   s = (d + 0.5) x source size / destination size - 0.5
// (pixel centres line up). Kernels keep their width whatever the scale (no
// antialiasing); taps beyond the edge repeat the edge pixel; weights are
// normalised to sum 1; results are rounded to nearest and clamped to 0..255.
//   1  nearest: source pixel floor(s + 0.5), i.e. the one whose area holds
//      the destination pixel's centre
//   2  linear: triangle kernel over 2 taps
//   4  cubic: the B/C cubic with B = 1 and C = 2 over 4 taps
//   8  super-sampling: the area average of the source pixels that the
//      destination pixel covers; only for shrinking or keeping a size
//   16 Lanczos with 2 lobes: sinc(x) sinc(x / 2) over 4 taps
// Rows are computed in parallel; calls on different threads are independent.

#define IPP80_API __attribute__((visibility("default")))

#define IRESIZE_NEAREST 1
#define IRESIZE_LINEAR 2
#define IRESIZE_CUBIC 4
#define IRESIZE_SUPER 8
#define IRESIZE_LANCZOS 16

#define IRESIZE_OK 0
#define IRESIZE_ERR_SIZE (-6)           // a width or height below 1
#define IRESIZE_ERR_SUPER_ENLARGE (-7)  // super-sampling asked to enlarge an axis
#define IRESIZE_ERR_NULL (-8)           // null source or destination
#define IRESIZE_ERR_NO_MEMORY (-9)      // a working buffer could not be allocated
#define IRESIZE_ERR_STEP (-14)          // a row step below width x 4 bytes
#define IRESIZE_ERR_METHOD (-22)        // not one of the five methods

#ifdef __cplusplus
extern "C" {
#endif

// The source region (roiX .. roiHeight) is not read: the whole source is
// resized into the whole destination, from its top-left corner. Bytes of a
// destination row beyond dstWidth x 4 are left as they are. On any error
// nothing is written.
IPP80_API int iResize_ipp80(const unsigned char* src, int srcWidth, int srcHeight, int srcStep, int roiX, int roiY,
                            int roiWidth, int roiHeight, unsigned char* dst, int dstStep, int dstWidth, int dstHeight,
                            int method);

// The same scaling of the whole source into the whole destination, written
// only where it can differ from an earlier one after the source changed
// inside the rectangle (changedX, changedY, changedWidth, changedHeight):
// the destination pixels whose taps read a pixel of that rectangle get the
// values iResize_ipp80 gives them, all other bytes are left as they are. The
// rectangle is clipped to the source; when nothing of it is left, nothing is
// written and the result is IRESIZE_OK. A negative changed width or height
// is IRESIZE_ERR_SIZE; the other checks and results are iResize_ipp80's.
IPP80_API int iResizeChanged_ipp80(const unsigned char* src, int srcWidth, int srcHeight, int srcStep, int changedX,
                                   int changedY, int changedWidth, int changedHeight, unsigned char* dst, int dstStep,
                                   int dstWidth, int dstHeight, int method);

// The type of both entry points.
typedef int (*iResize_ipp80_function)(const unsigned char*, int, int, int, int, int, int, int, unsigned char*, int, int,
                                      int, int);

#ifdef __cplusplus
} // extern "C"
#endif
