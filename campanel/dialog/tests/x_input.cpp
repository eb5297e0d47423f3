#include "x_input.h"

#include <gtest/gtest.h>

#include "api/tests/dialog_fixture.h"

namespace wek::campanel::test {
namespace {

// The X server before the dialog library starts its application on it, then the dialogs' Qt
// platform on that server.
const testing::Environment* const kDisplay = testing::AddGlobalTestEnvironment(new testsupport::DisplayEnvironment);
const testing::Environment* const kDialogs = testing::AddGlobalTestEnvironment(new DialogEnvironment(true, "xcb"));

}  // namespace
}  // namespace wek::campanel::test
