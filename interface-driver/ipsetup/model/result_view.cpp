/*
 * Turns a TestResult into the strings an adapter's result widget shows, using Qt style sheets to
 * colour its frame and labels red on failure, orange on a partial success and green otherwise.
 */
#include "result_view.h"

#include <cstdio>

namespace wek::ipsetup {
namespace {

std::string frame(const char* colour) { return std::string("TestResultWidget { border : 3px solid ") + colour + "; }"; }
std::string label(const char* colour) { return std::string("QLabel { color : ") + colour + "; }"; }

}  // namespace

ResultView describeResult(std::uint64_t tested, std::uint64_t discovered, const TestResult& result) {
  ResultView v;
  if (result.milliseconds == 0) {
    v.throughput = "-";  // no run time: nothing to divide by
  } else {
    // Bytes per millisecond divided by 1024: 20 MiB in 20000 ms is 20971520 / 20480000, shown as
    // "1.02 MBytes/s".
    const double mb = double(result.bytes) / double(result.milliseconds * 1024);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f MBytes/s", mb);
    v.throughput = text;
  }
  v.lostImages = std::to_string(result.lostImages);
  const bool partial = tested < discovered;
  // No camera streamed, or none delivered an image: nothing measured is no success.
  const bool nothingMeasured = result.milliseconds == 0 || (result.bytes == 0 && result.lostImages == 0);
  if (result.lostImages != 0 || nothingMeasured) {
    v.toolTip = nothingMeasured ? "Test failed!\nNo image was measured." : "Test failed!\nImage loss during streaming.";
    v.frameStyle = frame("red");
    v.verdictStyle = label("red");
    v.verdict = "   Test failed.";
  } else {
    v.toolTip = "Test succeed.";
    v.verdict = "   Test succeed.";
    // A failure stays red even when only some cameras were tested; only a success marks partial
    // testing in orange.
    v.frameStyle = frame(partial ? "orange" : "green");
    v.verdictStyle = label(partial ? "orange" : "green");
  }
  // The note shows whenever fewer cameras were tested than discovered, whatever the verdict.
  if (partial) {
    v.showNote = true;
    v.noteStyle = label("orange");
    v.note = "Just " + std::to_string(tested) + " of " + std::to_string(discovered) + " were tested.";
  }
  return v;
}

}  // namespace wek::ipsetup
