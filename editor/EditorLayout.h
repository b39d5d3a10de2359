#pragma once
// The editor's layout: on the 720 x 650 editor object, the background and the 57
// controls in creation order, each with its image, position, parameter and tooltip; the
// editor's control references filled; tooltips, mouse-over tracking and single-file
// drops on. Called once, while the instance builds its editor (ZorveltEditor::Create),
// before any other thread knows the instance.

class IGraphics;
class IPlugBase;
struct EditorControls;

constexpr int kEditorWidth = 720;
constexpr int kEditorHeight = 650;
// Controls the layout attaches after the background (the background is control 0).
constexpr int kLayoutControlCount = 57;

void BuildEditorLayout(IPlugBase& plug, IGraphics& editor, EditorControls& controls);
