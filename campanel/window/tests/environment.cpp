/*
 * Registers GuiEnvironment, starting the GUI thread before tests and stopping it after.
 */
#include "gui_fixture.h"

namespace {
const testing::Environment* const kGui = testing::AddGlobalTestEnvironment(new wek::win::test::GuiEnvironment);
}  // namespace
