// A video library made of plain functions that records what the dialog and the jobs ask of
// it, for checks of the calls themselves.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "wek/imgio/video/video_library.h"

namespace fake_mcl {

// The single record all the fake entry points share. `calls` keeps the logged calls in order; the
// other fields hold what a setter stored for its getter, or what a test puts in beforehand to
// choose what the fake answers.
struct State {
  std::vector<std::string> calls;
  // Returned unchanged by MclVideoHasCodecDlg, so a test decides whether a codec dialog is
  // offered.
  int has_codec_dlg = 0;
  // Returned unchanged by MclVideoShowCodecDlg, so a test picks the outcome of the codec dialog.
  int show_codec_dlg_result = 0;
  // Written into all three outputs of MclVideoGetBitRate, so average, minimum and maximum always
  // read back equal.
  int codec_dlg_rate = 0;
  int width = 0, height = 0, bits = 0;
  std::uint32_t codec = 0;
  double fps = 0;
};

// A function-local static, so every lambda in the table reaches the same State without capturing
// anything. It lives for the whole process, so a test must call reset to start from zeros.
inline State& state() {
  static State s;
  return s;
}

inline void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void log(const char* format, ...) {
  // vsnprintf cuts longer text at 255 characters and always ends it with a null, so the stored
  // entry is the shortened text.
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  state().calls.emplace_back(text);
}

// The address of a static byte serves as the writer handle. Each call returns the same non-null
// value, and the fake never reads through it, so tests may compare handles but nothing may be done
// with what they point at.
inline MclVideo* writer_handle() {
  static char writer;
  return reinterpret_cast<MclVideo*>(&writer);
}

// Every entry is a lambda without captures, so all the state lives in state(). Only bit rate,
// quality, format, codec dialog and frame rate calls are logged. Format, codec and frame rate
// setters store what their getters return; the remaining entries return 0 and do nothing.
inline wek::imgio::video::MclFunctions table() {
  wek::imgio::video::MclFunctions t;
  t.MclCreate = [] { return writer_handle(); };
  t.MclFree = [](MclVideo*) { return 0; };
  t.MclVideoSetBitRate = [](MclVideo*, int a, int b, int c) {
    log("SetBitRate %d %d %d", a, b, c);
    return 0;
  };
  t.MclVideoGetBitRate = [](MclVideo*, int* a, int* b, int* c) {
    *a = *b = *c = state().codec_dlg_rate;
    return 0;
  };
  t.MclVideoSetQuality = [](MclVideo*, double q) {
    log("SetQuality %g", q);
    return 0;
  };
  t.MclVideoSetFileName = [](MclVideo*, const char*) { return 0; };
  t.MclVideoHasCodecDlg = [](MclVideo*) { return state().has_codec_dlg; };
  // Writes an empty name only when the buffer has room for a byte; with n of zero or less the
  // buffer is left untouched.
  t.MclVideoGetFileName = [](MclVideo*, char* b, int n) {
    if (n > 0) b[0] = 0;
    return 0;
  };
  t.MclVideoSetFileFormat = [](MclVideo*, int) { return 0; };
  t.MclVideoSetFormat = [](MclVideo*, int w, int h, int bits) {
    log("SetFormat %d %d %d", w, h, bits);
    state().width = w, state().height = h, state().bits = bits;
    return 0;
  };
  // Returns whatever SetFormat stored last, or zeros after reset.
  t.MclVideoGetFormat = [](MclVideo*, int* w, int* h, int* b) {
    *w = state().width, *h = state().height, *b = state().bits;
    return 0;
  };
  t.MclVideoSetCodec = [](MclVideo*, std::uint32_t c) {
    state().codec = c;
    return 0;
  };
  t.MclVideoGetCodec = [](MclVideo*) { return state().codec; };
  t.MclVideoShowCodecDlg = [](MclVideo*, void*) {
    log("ShowCodecDlg");
    return state().show_codec_dlg_result;
  };
  t.MclVideoSetFrameRate = [](MclVideo*, double fps) {
    log("SetFrameRate %g", fps);
    state().fps = fps;
    return 0;
  };
  t.MclVideoGetFrameRate = [](MclVideo*) { return state().fps; };
  t.MclWriteImage = [](MclVideo*, MclImage*) { return 0; };
  t.MclWriteClose = [](MclVideo*) { return 0; };
  t.MclImgCreate = [] {
    static char image;
    return reinterpret_cast<MclImage*>(&image);
  };
  t.MclImgFree = [](MclImage*) { return 0; };
  t.MclImgRedim = [](MclImage*, int, int, int) { return 0; };
  t.MclImgSetPixels = [](MclImage*, int, int, int, const void*, int) { return 0; };
  t.MclDIBToImg = [](MclImage*, const MclDib*) { return 0; };
  t.MclImgResample = [](MclImage*, int, int) { return 0; };
  t.MclGetErrorStr = [] { return ""; };
  t.MclVideoSetKeepDuration = [](MclVideo*, int) { return 0; };
  t.MclVideoSetKeyFrameRate = [](MclVideo*, int) { return 0; };
  t.MclSetFormatPreset = [](MclVideo*, int, int) { return 0; };
  t.MclSetSplitting = [](MclVideo*, double) { return 0; };
  return t;
}

// Assigns a default State, which empties the call log and zeroes every stored value in one step.
inline void reset() { state() = State{}; }

}  // namespace fake_mcl
