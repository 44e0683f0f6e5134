#pragma once

#include <array>
#include <cmath>
#include <string_view>

namespace orv {

// The window's controls as data: the Qt front end builds its widgets from
// this table and the replay driver checks names against it.
enum class ControlKind { PictureArea, LogPane, PushButton, FileNameBox };

struct ControlSpec {
    std::string_view name;
    ControlKind kind;
    int left;
    int top;
    int width;
    int height;
    std::string_view caption;
};

inline constexpr std::array<ControlSpec, 16> kControls{{
    {"Image1", ControlKind::PictureArea, 304, 8, 361, 321, ""},
    {"Memo1", ControlKind::LogPane, 16, 456, 649, 97, "Memo1"},
    {"Button1", ControlKind::PushButton, 16, 72, 75, 25, "Select File"},
    {"Edit1", ControlKind::FileNameBox, 120, 408, 545, 21, "Edit1"},
    {"Button2", ControlKind::PushButton, 440, 368, 75, 25, "Process"},
    {"Button3", ControlKind::PushButton, 16, 424, 75, 25, "Exit"},
    {"Button4", ControlKind::PushButton, 16, 104, 75, 25, "Scatter Plot"},
    {"Button5", ControlKind::PushButton, 16, 136, 75, 25, "Hist Plot"},
    {"Button6", ControlKind::PushButton, 112, 72, 75, 25, "Set Gate"},
    {"Button7", ControlKind::PushButton, 112, 104, 75, 25, "Reset Gate"},
    {"Button8", ControlKind::PushButton, 112, 136, 75, 25, "Process Data"},
    {"Button9", ControlKind::PushButton, 112, 176, 75, 25, "Print"},
    {"Button10", ControlKind::PushButton, 16, 176, 75, 25, "Save Image"},
    {"Button11", ControlKind::PushButton, 112, 216, 75, 25, "Setup Printer"},
    {"Button12", ControlKind::PushButton, 568, 368, 75, 25, "Button12"},
    {"Button13", ControlKind::PushButton, 16, 216, 75, 25, "Save Events"},
}};

struct WindowSpec {
    std::string_view caption;
    int left;
    int top;
    int outerWidth;
    int outerHeight;
    int red;
    int green;
    int blue;
};

inline constexpr WindowSpec kWindow{"Orvalent 10", 0, 0, 680, 592, 166, 202, 240};

constexpr const ControlSpec* findControl(std::string_view name) {
    for (const auto& control : kControls)
        if (control.name == name)
            return &control;
    return nullptr;
}

// The control of that name, for names the program itself spells: a name
// missing from the table fails to compile.
consteval const ControlSpec& controlNamed(std::string_view name) {
    for (const auto& control : kControls)
        if (control.name == name)
            return control;
    throw "no such control";
}

// Sizes in the table are pixels at 96 pixels per inch. On a screen with
// densityRatio device pixels to each of those, a picture shown one picture
// pixel per device pixel is round(size x ratio) pixels across.
inline int scaledPixels(int size, double densityRatio) {
    return static_cast<int>(std::lround(static_cast<double>(size) * densityRatio));
}

} // namespace orv
