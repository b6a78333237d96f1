#pragma once

#include <optional>
#include <string>

#include "host/drawing/Framebuffer.h"

// Where a line of text stands in a picture of the game screen, drawn by Dear ImGui with its
// default font in its default text colour: the box Dear ImGui lays the text out in.
struct TextBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Finds text by its exact pixels: the text is drawn alone with the same font and the same
// software renderer, and the picture must show every lit pixel of it in the text colour and none
// of its unlit pixels so. The first match, row by row, from the top left.
std::optional<TextBox> FindScreenText(const standin_host::Framebuffer& picture,
                                      const std::string& text);

// The same for text a plugin drew on the game canvas (DrawString), in any one colour, at a
// whole scale from 1 to 8 and a whole-pixel position: every lit pixel of the text drawn alone
// has that colour in the picture, and no unlit pixel of its box has it.
std::optional<TextBox> FindCanvasText(const standin_host::Framebuffer& picture,
                                      const std::string& text);
