// Capture files (screenshots, frame sequences, the WAV of a headless run,
// the call trace's file, the launcher's recorded frames): writing a
// picture, the WAV and the trace, and the report of a capture that could
// not be written. A capture's writes that a signal interrupts are resumed
// and short ones continued, so a capture fails only when its reader went
// away or the system refused the bytes (a full disk, the file-size
// limit). A failed capture is reported once on stderr per path (a frame
// sequence once for its folder), writes nothing more (what it wrote
// before stays, the file that failed cut where it failed), and the
// process then ends with CAPTURE_FAILED_STATUS instead of 0.
#pragma once
#include <cstddef>
#include <cstdint>

// The process status of a run whose own end was normal but one of whose
// captures could not be written.
constexpr int CAPTURE_FAILED_STATUS = 3;

// Writes ARGB pixels (rows packed at width) as a P6 PPM file; 0, or -1
// with errno set when the file could not be created or written whole.
int ppm_save(const char* path, const uint32_t* argb, int width, int height);
// Writes a screenshot at `path`. One that cannot be written is reported,
// and the path is not written again: a later screenshot to it is refused
// (screenshots to other paths are captures of their own). False when it
// failed or was refused.
bool capture_shot(const char* path, const uint32_t* argb, int width, int height);
// Writes frame `index` of a frame sequence as DIR/frame_NNNNNN.ppm. A frame
// that cannot be written, or whose name does not fit a path, is reported,
// for the folder (never written under a name cut short), and ends the
// sequence: no later frame in that folder is written. False when it failed
// or was refused.
bool capture_frame(const char* dir, unsigned long long index, const uint32_t* argb, int width, int height);

// ---- the WAV capture --------------------------------------------------------
// Interleaved signed 16-bit stereo frames after a 44-byte header; one
// capture at a time.
constexpr uint32_t WAV_HEADER_BYTES = 44;

// The data size in the header of a capture written to a stream, whose
// length is not known until it ends: the value sox writes into a pipe for
// "unknown", which readers take as "read to the end".
constexpr uint32_t WAV_STREAM_DATA_BYTES = 0x7FFFF000;

// Creates the file with a header of no frames at `rate`; a file that
// cannot be created is reported and nothing is captured. A stream (a pipe,
// a FIFO, a terminal, a socket) gets the header of unknown length instead,
// and its header is never written again.
void wav_open(const char* path, uint32_t rate);
// Appends frames to the capture, if one is open. A write that fails (a
// full disk, a reader that went away) is reported and ends the capture:
// nothing more is written to it.
void wav_append(const int16_t* samples, uint32_t frames);
// Writes the final header (`frames` of them, mixed at `rate`; a stream
// keeps the one it started with) and closes the capture, if one is open;
// a write or close that failed is reported. The header's 32-bit sizes of
// a capture longer than they can describe (about 6.7 hours at 44.1 kHz)
// are the largest that still fit, never sizes that wrapped around.
void wav_close(uint64_t frames, uint32_t rate);

// ---- the call trace's file ----------------------------------------------------
// The file of "--trace-calls" (runtime/calls formats its lines). Opens it
// (false, with the reason in errno, when it does not open); `path` must
// stay valid while it is open.
bool trace_file_open(const char* path);
// Appends bytes to it. A write that fails (a full disk, a reader that went
// away) is reported at once as a failed capture and ends the file: nothing
// more is written to it. False when nothing was written.
bool trace_file_write(const void* bytes, size_t n);
// Writes out what is still buffered (before the process aborts, or when
// the trace stops growing).
void trace_file_flush();
// Closes it; false, with the reason in errno, when the file opened last
// could not be written whole.
bool trace_file_close();

// Reports that the capture `path` could not be written, with the reason in
// errno: "capture: cannot write PATH: REASON" on stderr, once per path.
void capture_failed(const char* path);
// The same with a reason of the program's own.
void capture_failed_because(const char* path, const char* reason);
// Whether any capture failed since the start (or the last reset).
bool capture_any_failed();
void capture_reset();
