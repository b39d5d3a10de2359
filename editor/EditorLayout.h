#pragma once
// The editor of an instance: the 720 x 650 window object with the background and the 57
// controls in creation order, each with its image, position, parameter and tooltip; the
// instance's control references filled; tooltips, mouse-over tracking and single-file
// drops on; the editor handed to the instance (AttachEditor). Called once, by the
// instance's constructor, before any other thread knows the instance.

class Zorvelt;

constexpr int kEditorWidth = 720;
constexpr int kEditorHeight = 650;
// Controls the layout attaches after the background (the background is control 0).
constexpr int kLayoutControlCount = 57;

void BuildEditor(Zorvelt& plug);
