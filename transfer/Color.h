#pragma once
// An RGBA colour of four bytes. Alpha is kept, copied and saved, but nothing
// renders from it: a control point's opacity float is what renders.

class Color {
public:
    Color() : r(0), g(0), b(0), a(255) {}
    // Clamps each component to 0..255.
    Color(int red, int green, int blue, int alpha);
    Color(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha)
        : r(red), g(green), b(blue), a(alpha) {}

    void set(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha)
    {
        r = red; g = green; b = blue; a = alpha;
    }
    unsigned char getRed() const { return r; }
    unsigned char getGreen() const { return g; }
    unsigned char getBlue() const { return b; }
    unsigned char getAlpha() const { return a; }
    void setRed(unsigned char value) { r = value; }
    void setGreen(unsigned char value) { g = value; }
    void setBlue(unsigned char value) { b = value; }

    // Opens the modal colour dialog starting from this colour. On confirmation
    // stores the chosen red, green and blue and returns true; on cancel (or
    // where no dialog is installed) leaves the colour alone and returns false.
    bool chooseColor();

    bool operator==(const Color& other) const
    {
        return r == other.r && g == other.g && b == other.b && a == other.a;
    }

private:
    unsigned char r;
    unsigned char g;
    unsigned char b;
    unsigned char a;
};

// The colour dialog behind Color::chooseColor. The viewer installs its modal
// dialog at start-up; tests install an answer of their own. While it is null,
// chooseColor reports a cancel.
using ColorDialogFunction = bool (*)(Color& color);
extern ColorDialogFunction colorDialogFunction;
