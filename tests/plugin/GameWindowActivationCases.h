/*
 * Pairs sets of windows with the one that activation has to bring to the front. A test makes the
 * windows of a case in order, runs the activation and compares the foreground window with the
 * case's answer. It also expects a minimised window to be restored only if it was the one
 * activated, and a maximised one to stay maximised.
 */
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What game window activation should do with a set of top-level windows: one table, played
// against the Win32 stand-in and against real windows on Windows.

inline const std::wstring kGameTitle = L"Pitchroar (64-bit, DX11, Cooked)";

// The real-window test hands the value to a child process as one decimal digit, so the values have
// to stay within 0 to 9.
enum class WindowState { kNormal, kMinimized, kMaximized };

struct WindowSetup {
    bool ownProcess;
    std::wstring title;
    WindowState state;
};

struct ActivationCase {
    const char* name;
    std::vector<WindowSetup> windows;      // in enumeration order, the top of the Z order first
    bool failEnumeration;                  // only the stand-in can make EnumWindows fail
    // Counts other processes' windows too: with a foreign game window at 0 and our own at 1, it is
    // 1. Empty means no window is brought forward or restored.
    std::optional<std::size_t> activated;  // index into windows
};

inline std::vector<ActivationCase> ActivationCases() {
    constexpr WindowState kNormal = WindowState::kNormal;
    constexpr WindowState kMinimized = WindowState::kMinimized;
    constexpr WindowState kMaximized = WindowState::kMaximized;
    // The rows expect a case-sensitive search for the whole game title anywhere in a window's
    // title. The long title has 332 characters with the match starting at index 300, so a read cut
    // at 256 would miss it. The failing enumeration has a window that would otherwise match.
    return {
        {"exact title", {{true, kGameTitle, kNormal}}, false, 0},
        {"text before and after",
         {{true, L"[dev] " + kGameTitle + L" - Stadium", kNormal}},
         false,
         0},
        {"text before only", {{true, L"Editor " + kGameTitle, kNormal}}, false, 0},
        {"text after only", {{true, kGameTitle + L" 2.14", kNormal}}, false, 0},
        {"other letter case",
         {{true, L"Pitchroar (64-bit, DX11, cooked)", kNormal}},
         false,
         std::nullopt},
        {"title cut short",
         {{true, L"Pitchroar (64-bit, DX11, Cooked", kNormal}},
         false,
         std::nullopt},
        {"game title in another process only",
         {{false, kGameTitle, kMinimized}, {true, L"Tarnwick", kNormal}},
         false,
         std::nullopt},
        {"game title in another process first",
         {{false, kGameTitle, kMinimized}, {true, kGameTitle, kMinimized}},
         false,
         1},
        {"several game windows",
         {{true, L"Browser", kNormal}, {true, kGameTitle, kNormal}, {true, kGameTitle, kNormal}},
         false,
         1},
        {"minimised game window", {{true, kGameTitle, kMinimized}}, false, 0},
        {"minimised game window behind another window",
         {{true, L"Replays - Browser", kNormal}, {true, kGameTitle, kMinimized}},
         false,
         1},
        {"maximised game window behind another window",
         {{true, L"Replays - Browser", kNormal}, {true, kGameTitle, kMaximized}},
         false,
         1},
        {"title longer than a first read",
         {{true, std::wstring(300, L'x') + kGameTitle, kNormal}},
         false,
         0},
        {"empty title before the game",
         {{true, L"", kNormal}, {true, kGameTitle, kNormal}},
         false,
         1},
        {"empty title only", {{true, L"", kNormal}}, false, std::nullopt},
        {"no windows", {}, false, std::nullopt},
        {"enumeration fails", {{true, kGameTitle, kMinimized}}, true, std::nullopt},
    };
}
