#pragma once

#include <algorithm>
#include <string>
#include <utility>

namespace framework {

// Controls attached without a tag, and controls bound to no parameter.
inline constexpr int kNoTag = -1;
inline constexpr int kNoParameter = -1;

// A colour as (alpha, red, green, blue), each 0 to 255.
struct IColor {
    int A = 255;
    int R = 0;
    int G = 0;
    int B = 0;

    constexpr IColor() = default;
    constexpr IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}

    constexpr IColor WithAlpha(int alpha) const { return {alpha, R, G, B}; }
    constexpr bool operator==(const IColor&) const = default;
};

// A rectangle (left, top, right, bottom) in base pixels of the editor.
struct IRECT {
    float L = 0.f;
    float T = 0.f;
    float R = 0.f;
    float B = 0.f;

    constexpr IRECT() = default;
    constexpr IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}

    constexpr float W() const { return R - L; }
    constexpr float H() const { return B - T; }
    constexpr float MW() const { return 0.5f * (L + R); }
    constexpr float MH() const { return 0.5f * (T + B); }

    // All four coordinates 0: the "no rectangle" value.
    constexpr bool Empty() const { return L == 0.f && T == 0.f && R == 0.f && B == 0.f; }
    // Half-open: the left and top edges belong to the rectangle, the right and bottom ones do not.
    constexpr bool Contains(float x, float y) const { return x >= L && x < R && y >= T && y < B; }
    constexpr bool Intersects(const IRECT& o) const { return L < o.R && o.L < R && T < o.B && o.T < B; }

    constexpr IRECT Union(const IRECT& o) const {
        if (Empty()) return o;
        if (o.Empty()) return *this;
        return {std::min(L, o.L), std::min(T, o.T), std::max(R, o.R), std::max(B, o.B)};
    }
    constexpr IRECT Intersect(const IRECT& o) const {
        if (!Intersects(o)) return {};
        return {std::max(L, o.L), std::max(T, o.T), std::min(R, o.R), std::min(B, o.B)};
    }
    // Grows (positive) or shrinks (negative) every side by amount.
    constexpr IRECT GetPadded(float amount) const { return {L - amount, T - amount, R + amount, B + amount}; }
    constexpr IRECT GetTranslated(float dx, float dy) const { return {L + dx, T + dy, R + dx, B + dy}; }
    // Scales the width and height by factor, keeping the centre.
    constexpr IRECT GetScaledAboutCentre(float factor) const {
        const float halfW = 0.5f * W() * factor;
        const float halfH = 0.5f * H() * factor;
        return {MW() - halfW, MH() - halfH, MW() + halfW, MH() + halfH};
    }
    // A rectangle of the given size centred on this one's centre.
    constexpr IRECT GetCentredBox(float width, float height) const {
        return {MW() - 0.5f * width, MH() - 0.5f * height, MW() + 0.5f * width, MH() + 0.5f * height};
    }

    constexpr bool operator==(const IRECT&) const = default;
};

enum class EAlign { Near, Center, Far };
enum class EVAlign { Top, Middle, Bottom };

// A text style: font name (as loaded with IGraphics::LoadFont), size in base pixels, colour and
// alignment inside the rectangle it is drawn in. A text field opened with it takes its font, size
// and alignment; its colours are the one field style's.
struct IText {
    std::string font = "Roboto-Regular";
    float size = 14.f;
    IColor color{255, 0, 0, 0};
    EAlign align = EAlign::Center;
    EVAlign valign = EVAlign::Middle;

    IText() = default;
    IText(float textSize, IColor textColor, std::string fontName, EAlign horizontal = EAlign::Center,
          EVAlign vertical = EVAlign::Middle)
        : font(std::move(fontName)), size(textSize), color(textColor), align(horizontal), valign(vertical) {}

    IText WithColor(IColor c) const {
        IText t = *this;
        t.color = c;
        return t;
    }
    IText WithAlign(EAlign a) const {
        IText t = *this;
        t.align = a;
        return t;
    }
};

// Mouse buttons and modifier keys held during a mouse event.
struct IMouseMod {
    bool L = false;  // left button
    bool R = false;  // right button
    bool S = false;  // shift
    bool C = false;  // control
    bool A = false;  // alt
};

enum class ECursor { Arrow, Hand, IBeam, Cross, SizeNWSE, SizeNESW, SizeWE, SizeNS };

// A key press: either a named key or a typed character (UTF-8 in text).
struct IKeyPress {
    enum class Key { Character, Backspace, Delete, Left, Right, Up, Down, Home, End, Enter, Escape, Tab, Other };
    Key key = Key::Other;
    // The typed character for Key::Character. With control held nothing is typed: a letter key
    // then comes as Key::Other with its letter in lower case here, for shortcuts.
    std::string text;
    bool shift = false;
    bool control = false;
};

}  // namespace framework
