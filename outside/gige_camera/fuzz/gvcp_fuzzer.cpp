// Feeds arbitrary datagrams to the GVCP, GVSP and telegram parsers and to the camera's
// telegram server.
#include <cstddef>
#include <cstdint>
#include <span>

#include "wek/gige_camera/gvcp.h"
#include "wek/gige_camera/gvsp.h"
#include "wek/gige_camera/telegram.h"
#include "../src/telegram_server.h"

// Runs every input through each parser whatever the earlier results, decoding the force-IP and
// resend payloads only when a GVCP command header parses, then hands the same bytes to a telegram
// server; it always returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> d(data, size);
  if (auto h = wek::gige::parseGvcpCommand(d)) {
    // The payload starts right after the fixed header and spans the length the header declares.
    auto payload = d.subspan(wek::gige::kGvcpHeaderSize, h->length);
    (void)wek::gige::parseForceIp(payload);
    (void)wek::gige::parsePacketResend(h->flags, payload);
  }
  (void)wek::gige::parseDiscoveryAck(d);
  (void)wek::gige::parseGvspHeader(d);
  (void)wek::gige::parseTelegram(d);
  // Static, so the default config is built once for all inputs.
  static const wek::gige::CameraConfig config;
  // A fresh server and context are built for each input.
  wek::gige::TelegramServer server(config);
  wek::gige::TelegramContext context;
  context.width = 64;
  context.height = 16;
  (void)server.handle(d, context);
  return 0;
}
