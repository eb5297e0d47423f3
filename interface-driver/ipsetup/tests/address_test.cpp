// Rules for a new camera address, the check after a change, the test selection by device key
// and what a result widget shows.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "model/address_rules.h"
#include "model/result_view.h"
#include "model/test_selection.h"

namespace wek::ipsetup {
namespace {

std::uint32_t ip(const char* text) { return inet_addr(text); }

DeviceInfo cameraAt(std::uint64_t key, const char* address, const char* mask = "255.255.255.0",
                    const char* adapter = "192.0.2.1", const char* adapterMask = "255.255.255.0") {
  DeviceInfo d;
  d.key = key;
  d.serial = std::uint32_t(key) * 10;
  d.deviceAddress = ip(address);
  d.deviceMask = ip(mask);
  d.adapterAddress = ip(adapter);
  d.adapterMask = ip(adapterMask);
  return d;
}

TEST(IpsetupAddressRules, NewAddressesAndMasks) {
  struct Case {
    const char* adapter;
    const char* adapterMask;
    const char* address;
    const char* mask;
    const char* refusal;  // part of the warning text, "" when accepted
  } cases[] = {
      {"192.0.2.1", "255.255.255.0", "192.0.2.20", "255.255.255.0", ""},
      {"192.0.2.1", "255.255.255.0", "192.0.2.10", "255.255.255.0", ""},  // its own address again
      {"192.0.2.1", "255.255.255.0", "192.0.2.20", "255.255.0.0", ""},    // a wider mask still meets
      {"192.0.2.1", "255.255.255.0", "192.0.2.20", "255.0.255.0", "has to be contiguous"},
      {"192.0.2.1", "255.255.255.0", "192.0.2.20", "0.0.0.0", "/1 to /30"},
      {"192.0.2.1", "255.255.255.0", "192.0.2.20", "255.255.255.254", "/1 to /30"},
      {"192.0.2.1", "255.255.255.0", "192.0.2.20", "255.255.255.255", "/1 to /30"},
      {"192.0.2.1", "255.255.255.0", "198.51.100.20", "255.255.255.0", "outside subnet range"},
      // The adapter lies outside the camera's narrower subnet.
      {"192.0.2.1", "255.255.255.0", "192.0.2.200", "255.255.255.128", "outside subnet range"},
      // The camera lies outside the adapter's narrower subnet although its own mask is wide.
      {"192.0.2.1", "255.255.255.128", "192.0.2.200", "255.255.0.0", "outside subnet range"},
      {"192.0.2.1", "255.255.255.0", "192.0.2.0", "255.255.255.0", "network or the broadcast"},
      {"192.0.2.1", "255.255.255.0", "192.0.2.255", "255.255.255.0", "network or the broadcast"},
      {"192.0.2.1", "255.255.255.0", "192.0.2.127", "255.255.255.128", "network or the broadcast"},
      {"192.0.2.1", "255.255.255.128", "192.0.2.127", "255.255.255.0", "network or the broadcast"},
      {"192.0.2.1", "255.255.255.0", "192.0.2.1", "255.255.255.0", "address of the network adapter"},
      {"192.0.2.1", "255.255.255.0", "192.0.2.11", "255.255.255.0", "camera with serial number 20"},
      {"198.51.100.1", "255.255.255.0", "198.51.100.12", "255.255.255.0", "camera with serial number 30"},
      {"127.0.0.1", "255.0.0.0", "127.0.0.5", "255.0.0.0", "loopback"},
      {"224.0.0.1", "255.255.255.0", "224.0.0.5", "255.255.255.0", "multicast"},
      {"240.0.0.1", "255.255.255.0", "240.0.0.5", "255.255.255.0", "reserved"},
      {"0.0.1.1", "255.255.255.0", "0.0.1.5", "255.255.255.0", "reserved"},
  };
  for (const auto& c : cases) {
    const DeviceInfo self = cameraAt(1, "192.0.2.10", "255.255.255.0", c.adapter, c.adapterMask);
    // Other cameras, one on another adapter: no address may be taken twice.
    AdapterDevices listed{{"0x1", {self, cameraAt(2, "192.0.2.11")}},
                          {"0x2", {cameraAt(3, "198.51.100.12", "255.255.255.0", "198.51.100.1")}}};
    const auto refusal = checkNewAddress(self, ip(c.address), ip(c.mask), listed);
    const std::string what = std::string(c.address) + " / " + c.mask + " on " + c.adapter;
    if (*c.refusal == '\0') {
      EXPECT_FALSE(refusal) << what << ": " << refusal->text;
      continue;
    }
    ASSERT_TRUE(refusal) << what;
    EXPECT_NE(refusal->text.find(c.refusal), std::string::npos) << what << ": " << refusal->text;
    const bool maskRule = std::string(c.refusal) == "has to be contiguous" || std::string(c.refusal) == "/1 to /30";
    EXPECT_EQ(refusal->title, maskRule ? "UDP/IP: Invalid subnet mask" : "UDP/IP: Invalid IP address") << what;
  }
}

TEST(IpsetupAddressRules, ContiguousMasks) {
  for (const char* m : {"0.0.0.0", "255.255.255.255", "255.255.255.0", "255.128.0.0", "128.0.0.0"})
    EXPECT_TRUE(isContiguousMask(ip(m))) << m;
  for (const char* m : {"255.0.255.0", "0.255.255.255", "255.255.253.0", "1.0.0.0"})
    EXPECT_FALSE(isContiguousMask(ip(m))) << m;
}

TEST(IpsetupAddressRules, TheChangeIsCheckedByDeviceKeyInTheNewScan) {
  const std::uint32_t asked = ip("192.0.2.20"), mask = ip("255.255.255.0");
  // Another camera already has the new address; the changed one kept its old one.
  const AdapterDevices kept{{"0x1", {cameraAt(2, "192.0.2.20"), cameraAt(1, "192.0.2.10")}}};
  const auto text = verifyAddressChange(1, asked, mask, kept);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("did not take the new address 192.0.2.20 / 24"), std::string::npos) << *text;
  EXPECT_NE(text->find("reports 192.0.2.10 / 24"), std::string::npos) << *text;

  EXPECT_FALSE(verifyAddressChange(1, asked, mask, {{"0x1", {cameraAt(1, "192.0.2.20")}}}));
  // The address is right but the mask is not.
  EXPECT_TRUE(verifyAddressChange(1, asked, mask, {{"0x1", {cameraAt(1, "192.0.2.20", "255.255.0.0")}}}));
  const auto gone = verifyAddressChange(1, asked, mask, {});
  ASSERT_TRUE(gone);
  EXPECT_NE(gone->find("did not answer"), std::string::npos);
}

TEST(IpsetupTestSelection, UncheckedCamerasLeaveCheckedOnesAreAppendedByKey) {
  // Two cameras of adapter A report the same address; only the device key tells them apart.
  const DeviceInfo a1 = cameraAt(1, "192.0.2.10"), a2 = cameraAt(2, "192.0.2.10"), a3 = cameraAt(3, "192.0.2.12");
  const DeviceInfo b1 = cameraAt(4, "198.51.100.10");
  AdapterDevices selection{{"A", {a1, a3}}, {"B", {b1}}, {"C", {cameraAt(9, "203.0.113.9")}}};
  EXPECT_TRUE(isSelected(selection, "A", 1));
  EXPECT_FALSE(isSelected(selection, "A", 2));
  EXPECT_FALSE(isSelected(selection, "B", 1));
  EXPECT_FALSE(isSelected(selection, "D", 1));

  // a1 unchecked, a2 checked, a3 and b1 stay checked; adapter C is not in the dialog.
  applySelection(selection, {{"A", a1, false}, {"A", a2, true}, {"A", a3, true}, {"B", b1, true}});
  auto keys = [](const std::vector<DeviceInfo>& v) {
    std::vector<std::uint64_t> k;
    for (const auto& d : v) k.push_back(d.key);
    return k;
  };
  EXPECT_EQ(keys(selection["A"]), (std::vector<std::uint64_t>{3, 2}));
  EXPECT_EQ(keys(selection["B"]), (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(keys(selection["C"]), (std::vector<std::uint64_t>{9}));

  // Re-checking a1 puts it behind the cameras that stayed; an emptied adapter fills again.
  applySelection(selection, {{"A", a1, true}, {"B", b1, false}});
  EXPECT_EQ(keys(selection["A"]), (std::vector<std::uint64_t>{3, 2, 1}));
  EXPECT_TRUE(selection["B"].empty());
  applySelection(selection, {{"B", b1, true}});
  EXPECT_EQ(keys(selection["B"]), (std::vector<std::uint64_t>{4}));
}

TEST(IpsetupResultView, VerdictColoursAndNote) {
  struct Case {
    std::uint64_t tested, discovered;
    TestResult result;
    const char* throughput;
    const char* colour;
    const char* verdict;
    const char* note;  // "" when hidden
  } cases[] = {
      {2, 2, {0, 1024ull * 1024 * 20, 20000, 0}, "1.02 MBytes/s", "green", "   Test succeed.", ""},
      {3, 5, {0, 1024ull * 1000 * 60, 20000, 0}, "3.00 MBytes/s", "orange", "   Test succeed.",
       "Just 3 of 5 were tested."},
      {2, 2, {1, 1024ull * 1000, 1000, 0}, "1.00 MBytes/s", "red", "   Test failed.", ""},
      {1, 2, {1, 1024ull * 1000, 1000, 0}, "1.00 MBytes/s", "red", "   Test failed.", "Just 1 of 2 were tested."},
      // An adapter without a tested camera ran for no time: nothing is divided, and nothing
      // measured is no success.
      {0, 2, {0, 0, 0, 0}, "-", "red", "   Test failed.", "Just 0 of 2 were tested."},
      {0, 0, {0, 0, 0, 0}, "-", "red", "   Test failed.", ""},
      // Cameras that streamed without a single image.
      {2, 2, {0, 0, 20000, 0}, "0.00 MBytes/s", "red", "   Test failed.", ""},
  };
  for (const auto& c : cases) {
    const ResultView v = describeResult(c.tested, c.discovered, c.result);
    const std::string what = std::to_string(c.tested) + "/" + std::to_string(c.discovered) + " lost " +
                             std::to_string(c.result.lostImages);
    EXPECT_EQ(v.throughput, c.throughput) << what;
    EXPECT_EQ(v.lostImages, std::to_string(c.result.lostImages)) << what;
    EXPECT_EQ(v.frameStyle, std::string("TestResultWidget { border : 3px solid ") + c.colour + "; }") << what;
    EXPECT_EQ(v.verdictStyle, std::string("QLabel { color : ") + c.colour + "; }") << what;
    EXPECT_EQ(v.verdict, c.verdict) << what;
    EXPECT_EQ(v.showNote, *c.note != '\0') << what;
    if (v.showNote) {
      EXPECT_EQ(v.note, c.note) << what;
      EXPECT_EQ(v.noteStyle, "QLabel { color : orange; }") << what;
    }
  }
  EXPECT_EQ(describeResult(0, 2, {0, 0, 0, 0}).toolTip, "Test failed!\nNo image was measured.");
  EXPECT_EQ(describeResult(2, 2, {1, 1024, 1000, 0}).toolTip, "Test failed!\nImage loss during streaming.");
}

}  // namespace
}  // namespace wek::ipsetup
