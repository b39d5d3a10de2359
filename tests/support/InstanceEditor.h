#pragma once
// The controls of an instance's editor (every instance the tests make has one).

#include "editor/ZorveltEditor.h"
#include "plugin/Zorvelt.h"

inline EditorControls& ControlsOf(Zorvelt& plug)
{
    return EditorOf(plug)->Controls();
}
