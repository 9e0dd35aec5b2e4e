#pragma once

namespace tarvelin {

// Whether this machine offers a GPU the engine could draw with: a render
// node under /dev/dri that this user may open. Without one (an always-on
// box, a virtual machine, Xvfb) the engine would composite through Mesa's
// software rasteriser, which costs the web process and the window about
// 50 MB between passes and draws no faster than the engine's own drawing
// without GL.
bool GpuRenderNodeAvailable();

}  // namespace tarvelin
