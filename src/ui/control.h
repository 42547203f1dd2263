#pragma once
// One control of a window as plain data: what the renderer draws, hit-tests and hosts.
#include <cstdint>
#include <memory>
#include <string>

#include "ui/jpeg_decode.h"

namespace qw::ui {

enum class ControlKind {
    Image,        // a skin picture
    Label,        // text, or a transparent click area without text
    ScrollBox,    // a page or list: a container that scrolls its children vertically
    Button,       // a push button; the hidden ones serve as command hooks
    Edit,         // a native edit box
    WebBrowser,   // a native browser pane
    Timer,        // no look; Control::enabled switches it
    PopupMenu,    // a menu shown by the renderer; its items name it as their parent
    MenuItem,     // an item of a popup menu; the caption "-" is a separator
    ProgressBar,  // a smooth bar from 0 to its maximum
    CheckBox,     // a check box; the hidden ones hold a toggle's state
    Bevel,        // a line along the top edge
};

enum class Cursor { Arrow, Hand };
enum class Alignment { Left, Center, Right };

// Colours in the layout of the platform's colour values: 0x00BBGGRR.
using Colour = uint32_t;
constexpr Colour Rgb(uint8_t r, uint8_t g, uint8_t b) { return Colour{r} | Colour{g} << 8 | Colour{b} << 16; }
inline constexpr Colour kBlack = Rgb(0, 0, 0);
inline constexpr Colour kWhite = Rgb(255, 255, 255);
inline constexpr Colour kRed = Rgb(255, 0, 0);

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    int right() const { return left + width; }
    int bottom() const { return top + height; }
    bool empty() const { return width <= 0 || height <= 0; }
    bool Contains(int x, int y) const { return x >= left && x < right() && y >= top && y < bottom(); }
    Rect Offset(int dx, int dy) const { return {left + dx, top + dy, width, height}; }
    Rect Intersect(const Rect& o) const;
    bool operator==(const Rect&) const = default;
};

struct Font {
    std::string name = "宋体";
    int height = 12;  // pixels, the design's height -12
    bool bold = false;
    bool underline = false;
    bool operator==(const Font&) const = default;
};

struct Control {
    std::string name;
    ControlKind kind = ControlKind::Image;
    std::string parent;  // empty: the form's client area
    Rect bounds;         // relative to the parent's client area
    bool visible = true;
    bool enabled = true;  // timers: running
    std::string caption;  // labels, buttons, edit boxes, menu items
    Font font;
    Colour textColour = kBlack;
    Colour background = kWhite;
    bool transparent = false;  // labels: no background of their own
    bool endEllipsis = false;  // labels: a text that does not fit ends in "…" (names, paths)
    bool wordWrap = false;     // labels: a text wider than the label goes on in the lines below
    Alignment alignment = Alignment::Left;
    Cursor cursor = Cursor::Arrow;
    std::string picture;  // images: the skin picture's name
    // Pressing any mouse button on this control moves the window.
    bool dragsWindow = false;
    int interval = 0;   // timers, milliseconds
    int scrollTop = 0;  // scroll boxes: how far the children are scrolled up
    // Browser panes: the context-menu filter applies, the scroll bars are removed on load.
    bool noContextMenu = false;
    bool noScrollBars = false;
    // Progress bars: position within 0..maximum. Check boxes: checked.
    int position = 0;
    int maximum = 100;
    bool checked = false;
    std::string hint;  // shown while the mouse rests on the control
    // Edit boxes: at most this many characters (0: no limit), and digits only.
    int maxLength = 0;
    bool digitsOnly = false;
    bool readOnly = false;  // edit boxes: shown, not typed into
    bool border = true;     // edit boxes
    bool stretch = false;   // images: the picture fills the bounds
    // Images: a picture received at run time, shown stretched in place of `picture`.
    std::shared_ptr<const RgbPicture> pixels;
};

// Kinds that are painted and hit-tested as part of the window's own surface.
bool IsSurface(ControlKind kind);
// Kinds that are windows of their own (native children, containers); within one parent they
// lie above every surface-only control, as graphic controls lie below windowed ones.
bool IsWindowed(ControlKind kind);

}  // namespace qw::ui
