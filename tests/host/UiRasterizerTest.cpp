// Dear ImGui's draw data drawn in software, checked pixel by pixel against shapes Dear ImGui
// itself emits, and the text finder the end-to-end suite reads screenshots with.
#include <cfloat>
#include <climits>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "ScreenText.h"
#include "host/drawing/UiRasterizer.h"

namespace {

using standin_host::Framebuffer;
using standin_host::Rgba;

constexpr Rgba kBlack{0, 0, 0, 255};

// A Dear ImGui context of its own, drawing one frame of shapes into a black picture, by default
// 16 by 16.
class UiFrame {
public:
    explicit UiFrame(int pictureWidth = 16, int pictureHeight = 16)
        : context(ImGui::CreateContext()), width(pictureWidth), height(pictureHeight) {
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
        io.DeltaTime = 1.f / 60.f;
        font = standin_host::FontAtlasTexture();
        // Plain triangles: the fringes of anti-aliasing would blur the edges the cases check.
        ImGui::GetStyle().AntiAliasedFill = false;
    }
    ~UiFrame() { ImGui::DestroyContext(context); }
    UiFrame(const UiFrame&) = delete;
    UiFrame& operator=(const UiFrame&) = delete;

    Framebuffer Draw(const std::function<void(ImDrawList&)>& shapes) {
        ImGui::NewFrame();
        shapes(*ImGui::GetForegroundDrawList());
        ImGui::Render();
        Framebuffer picture(width, height);
        picture.Fill(kBlack);
        standin_host::DrawUi(*ImGui::GetDrawData(), font, picture);
        return picture;
    }

private:
    ImGuiContext* context;
    int width;
    int height;
    standin_host::UiTexture font;
};

// The pixels of the picture that are not black, as a 16 by 16 map of '#' and '.'.
std::string Map(const Framebuffer& picture, Rgba lit) {
    std::string map;
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            const Rgba pixel = picture.At(x, y);
            map += pixel == kBlack ? '.' : pixel == lit ? '#' : '?';
        }
        map += '\n';
    }
    return map;
}

std::string Rows(int top, int bottom, int left, int right) {
    std::string map;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            map += y >= top && y < bottom && x >= left && x < right ? '#' : '.';
        }
        map += '\n';
    }
    return map;
}

TEST(UiRasterizerTest, ShapesCoverExactlyTheirPixelsOnceEach) {
    struct Case {
        const char* what;
        std::function<void(ImDrawList&)> shapes;
        Rgba lit;
        std::string expected;
    };
    const Case cases[] = {
        {"an opaque rectangle",
         [](ImDrawList& list) {
             list.AddRectFilled({2, 3}, {7, 9}, IM_COL32(255, 0, 0, 255));
         },
         {255, 0, 0, 255},
         Rows(3, 9, 2, 7)},
        // Two triangles that share a diagonal: a pixel of the diagonal blended twice would be
        // brighter than the others.
        {"a half transparent rectangle",
         [](ImDrawList& list) {
             list.AddRectFilled({0, 0}, {16, 16}, IM_COL32(0, 200, 0, 128));
         },
         {0, 100, 0, 255},
         Rows(0, 16, 0, 16)},
        {"a rectangle cut by its clip rectangle",
         [](ImDrawList& list) {
             list.PushClipRect({4, 5}, {6, 11});
             list.AddRectFilled({0, 0}, {16, 16}, IM_COL32(0, 0, 255, 255));
             list.PopClipRect();
         },
         {0, 0, 255, 255},
         Rows(5, 11, 4, 6)},
        {"a triangle wound the other way",
         [](ImDrawList& list) {
             list.AddTriangleFilled({0, 0}, {0, 8}, {8, 0}, IM_COL32(255, 255, 255, 255));
         },
         {255, 255, 255, 255},
         // Centres on the long edge, which faces down and right, belong to a neighbour.
         "#######.........\n######..........\n#####...........\n####............\n"
         "###.............\n##..............\n#...............\n................\n"
         "................\n................\n................\n................\n"
         "................\n................\n................\n................\n"},
    };
    UiFrame frame;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Map(frame.Draw(c.shapes), c.lit), c.expected);
    }
}

// A white 4 by 4 square drawn from a draw list of one command that change may spoil as a
// drawer's own list might be: what lands in the 16 by 16 picture.
std::string DrawSpoiltSquare(const std::function<void(ImDrawList&)>& change) {
    UiFrame frame;  // the current context, whose shared data draw lists take
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    // The whole picture: the full-screen clip rectangle is set by a frame, and there is none.
    list.PushClipRect({0, 0}, {16, 16});
    list.AddRectFilled({0, 0}, {4, 4}, IM_COL32_WHITE);
    change(list);
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.DisplaySize = ImVec2(16, 16);
    standin_host::UiTexture white{1, 1, {255, 255, 255, 255}};
    Framebuffer picture(16, 16);
    picture.Fill(kBlack);
    standin_host::DrawUi(data, white, picture);
    return Map(picture, {255, 255, 255, 255});
}

TEST(UiRasterizerTest, IndicesBeyondTheVerticesAreNotFollowed) {
    EXPECT_EQ(DrawSpoiltSquare([](ImDrawList& list) {
                  for (ImDrawIdx& index : list.IdxBuffer) {
                      index = static_cast<ImDrawIdx>(index + 1000);
                  }
              }),
              Rows(0, 0, 0, 0));
}

// Offsets and counts are 32-bit: where their sums go past the top they come round to small
// numbers, and must not lead to the indices before the buffer or the vertices at its start.
TEST(UiRasterizerTest, OffsetsAndCountsThatWrapAroundReadNothingOutsideTheBuffers) {
    constexpr unsigned kTop = UINT_MAX;
    struct Case {
        const char* what;
        std::function<void(ImDrawCmd&, ImDrawList&)> spoil;
        std::string expected;
    };
    const Case cases[] = {
        {"the whole square, for comparison", [](ImDrawCmd&, ImDrawList&) {}, Rows(0, 4, 0, 4)},
        {"a count to the top of its range, cut at the buffer's end",
         [](ImDrawCmd& command, ImDrawList&) { command.ElemCount = kTop; }, Rows(0, 4, 0, 4)},
        {"an offset whose sum with the count comes round to the buffer's size",
         [](ImDrawCmd& command, ImDrawList&) {
             command.IdxOffset = kTop - 2;
             command.ElemCount = 9;
         },
         Rows(0, 0, 0, 0)},
        {"an offset at the buffer's end",
         [](ImDrawCmd& command, ImDrawList& list) {
             command.IdxOffset = static_cast<unsigned>(list.IdxBuffer.Size);
         },
         Rows(0, 0, 0, 0)},
        {"a vertex offset whose sum with the indices comes round to the vertices",
         [](ImDrawCmd& command, ImDrawList& list) {
             for (ImDrawIdx& index : list.IdxBuffer) {
                 index = static_cast<ImDrawIdx>(index + 1000);
             }
             command.VtxOffset = kTop - 999;
         },
         Rows(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DrawSpoiltSquare([&c](ImDrawList& list) {
                      ASSERT_EQ(list.CmdBuffer.Size, 1);
                      ASSERT_EQ(list.IdxBuffer.Size, 6);
                      c.spoil(list.CmdBuffer[0], list);
                  }),
                  c.expected);
    }
}

TEST(ScreenTextTest, FindsTextWhereItIsDrawnAndNothingElse) {
    const Framebuffer shown = UiFrame(200, 60).Draw([](ImDrawList& list) {
        list.AddRectFilled({0, 0}, {200, 60}, IM_COL32(41, 74, 122, 255));
        list.AddText({37, 21}, IM_COL32_WHITE, "Clear");
    });
    const auto found = FindScreenText(shown, "Clear");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->x, 37);
    EXPECT_EQ(found->y, 21);
    EXPECT_EQ(found->width, 35);  // five glyphs of the default font, 7 pixels each
    EXPECT_EQ(found->height, 13);
    for (const char* absent : {"Clean", "Clear!", "Cleat", "C1ear"}) {
        EXPECT_FALSE(FindScreenText(shown, absent).has_value()) << absent;
    }
}

}  // namespace
