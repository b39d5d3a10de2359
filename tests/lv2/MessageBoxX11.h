#pragma once
// Whether the plug-in's message box shows on the X server of DISPLAY (its own file: the
// X11 headers' names clash with the engine's).

namespace lv2test
{

// True while a mapped top-level window of class "zorvelt-message" exists.
bool MessageBoxShown();

} // namespace lv2test
