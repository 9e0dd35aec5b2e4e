// How the program's views draw. Without a GPU the engine's GL drawing runs
// on a software rasteriser that holds about 50 MB between passes; the views
// must draw without GL there, and keep the engine's GL drawing where a GPU
// is at hand. The page must still load and be drawn either way (the paint
// timing tests cover the timing).

#include <gmock/gmock.h>
#include <webkit2/webkit2.h>

#include "browser/gpu_probe.h"
#include "browser/webkit_browser.h"
#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

TEST(DrawingPolicyTest, TheProgramsViewsDrawWithGlOnlyWhereThereIsAGpu) {
  BrowserOnPlainPage page;
  ASSERT_TRUE(page.Load());
  const WebKitHardwareAccelerationPolicy policy =
      webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(page.browser.View()));
  const bool gpu = GpuRenderNodeAvailable();
  std::printf("GPU render node: %s\n", gpu ? "yes" : "no");
  if (gpu)
    EXPECT_NE(policy, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  else
    EXPECT_EQ(policy, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  EXPECT_EQ(page.browser.DocumentName(), "Einfache Seite äöü");
}

}  // namespace
}  // namespace tarvelin::testing
