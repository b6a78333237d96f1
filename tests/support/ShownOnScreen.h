#pragma once

#include <string>
#include <vector>

#include "RecordingHost.h"

// What one frame of the plugin's game screen showed, read from the calls on the canvas: white
// text is a bar's label or its percentage, black its shadow, other colours a notice; a tile
// from the top of the picture is a bar's fill, its width how far the bar is filled.
struct ShownOnScreen {
    std::vector<std::string> barLabels;  // "ID: AMOUNT", in the order drawn (first bar first)
    std::vector<std::string> percentages;
    std::vector<float> fills;
    std::vector<std::string> notices;  // oldest first
};

ShownOnScreen ReadScreen(const RecordingCanvas& canvas);
