/*
 * Goes through a canvas's recorded calls in order, carrying the colour set last, and sorts each
 * text by that colour and its own ending.
 */
#include "ShownOnScreen.h"

namespace {

bool IsWhite(const std::vector<float>& colour) {
    return colour == std::vector<float>{255.f, 255.f, 255.f, 255.f};
}

// The shadow under a bar's percentage.
bool IsBlack(const std::vector<float>& colour) {
    return colour.size() == 4 && colour[0] == 0.f && colour[1] == 0.f && colour[2] == 0.f;
}

}  // namespace

ShownOnScreen ReadScreen(const RecordingCanvas& canvas) {
    ShownOnScreen shown;
    // Empty until the first SetColor, which is neither white nor black, so text drawn before it
    // counts as a notice.
    std::vector<float> colour;
    for (const CanvasCall& call : canvas.Calls()) {
        if (call.name == "SetColor") {
            colour = call.numbers;
        } else if (call.name == "DrawString" && !IsBlack(colour)) {
            if (!IsWhite(colour)) {
                shown.notices.push_back(call.text);
            } else if (!call.text.empty() && call.text.back() == '%') {
                // The last character alone decides: "45%" lands here, "45% done" among the labels.
                shown.percentages.push_back(call.text);
            } else {
                shown.barLabels.push_back(call.text);
            }
        } else if (call.name == "DrawTile" && call.numbers[3] == 0.f) {
            shown.fills.push_back(call.numbers[0]);
        }
    }
    return shown;
}
