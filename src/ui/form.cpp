/*
 * Keeps a window's controls as one flat list with an index by name, and links them into a tree
 * through their parent names. List order decides what lies on top, both for painting and for
 * finding the control under the mouse. Setters change a control and record the touched rectangle,
 * which TakeDamage hands over for repainting, while a revision number counts the changes. Clicks,
 * timers and hover are looked up by control name in separate maps. The free functions at the end
 * prepare controls that still have to go through Add.
 */
#include "ui/form.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace qw::ui {

Rect Rect::Intersect(const Rect& o) const {
    const int l = std::max(left, o.left), t = std::max(top, o.top);
    const int r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    // Rectangles that only touch share nothing: {0, 0, 10, 10} with {10, 0, 5, 5} gives l = 10 and
    // r = 10, so the result has size 0. Further intersections keep it empty.
    if (r <= l || b <= t) return {l, t, 0, 0};
    return {l, t, r - l, b - t};
}

// Edit boxes and browser panes are left out because they are native windows; timers and menus have
// no place on the surface. None of these turn up in PaintOrder or ControlAt.
bool IsSurface(ControlKind kind) {
    return kind == ControlKind::Image || kind == ControlKind::Label || kind == ControlKind::ScrollBox ||
           kind == ControlKind::Button || kind == ControlKind::ProgressBar || kind == ControlKind::CheckBox ||
           kind == ControlKind::Bevel;
}

// Scroll boxes and buttons are in both groups: they are painted on the surface, yet above the
// plain graphics of the same parent.
bool IsWindowed(ControlKind kind) {
    return kind == ControlKind::ScrollBox || kind == ControlKind::Button || kind == ControlKind::Edit ||
           kind == ControlKind::WebBrowser;
}

Form::Form(std::string name, std::string caption, int clientWidth, int clientHeight, Screen& screen)
    : name_(std::move(name)),
      caption_(std::move(caption)),
      width_(clientWidth),
      height_(clientHeight),
      screen_(screen) {}

const Control* Form::find(const std::string& name) const {
    const auto it = index_.find(name);
    // The index holds positions, not pointers, so its entries stay right while the list grows.
    return it == index_.end() ? nullptr : &controls_[it->second];
}

// Throws on an unknown name, so a misspelt control shows up at once instead of being ignored.
const Control& Form::at(const std::string& name) const {
    if (const Control* c = find(name)) return *c;
    throw std::out_of_range(name_ + " has no control named " + name);
}

// Writing through this reference records no damage and leaves the revision alone; a change to a
// window in use should go through the setters.
Control& Form::mutable_at(const std::string& name) { return const_cast<Control&>(at(name)); }

// Names must be unique within the form. A later control lies above an earlier one of the same
// parent and layer, so the order of Add calls is part of the design.
Control& Form::Add(Control control) {
    if (index_.count(control.name)) throw std::logic_error(name_ + " already has a control named " + control.name);
    // Since a parent must already exist, a control cannot be added under itself or a later one,
    // and the walks up the parent chain come to an end.
    if (!control.parent.empty()) (void)at(control.parent);  // containers come before their children
    // Must run before push_back, while size() is still the position the new control will get.
    index_[control.name] = controls_.size();
    controls_.push_back(std::move(control));
    return controls_.back();
}

void Form::OnClick(const std::string& name, std::function<void()> handler) {
    (void)at(name);
    // One handler per control: a second registration replaces the first.
    clicks_[name] = std::move(handler);
}

void Form::OnTimer(const std::string& name, std::function<void()> handler) {
    (void)at(name);
    timers_[name] = std::move(handler);
}

void Form::AddHoverPair(const std::string& clickArea, const std::string& hoverPicture) {
    (void)at(clickArea);
    (void)at(hoverPicture);
    hover_[clickArea] = hoverPicture;
}

// Visible only if the control and all its ancestors are. The empty parent is tested before the
// loop steps up, so at() is not asked for an empty name.
bool Form::IsShowing(const std::string& name) const {
    for (const Control* c = &at(name);; c = &at(c->parent)) {
        if (!c->visible) return false;
        if (c->parent.empty()) return true;
    }
}

// Stricter than IsShowing: also false when a page added later overlaps the control. The test is
// repeated for each ancestor, because a page that covers the parent covers its children too.
bool Form::IsExposed(const std::string& name) const {
    if (!IsShowing(name)) return false;
    const Rect mine = VisibleBounds(name);
    for (const Control* c = &at(name);; c = &at(c->parent)) {
        // Pages are windows: a later sibling page lies above this one and all it holds.
        bool later = false;
        for (const Control& s : controls_) {
            if (&s == c) {
                later = true;
                continue;
            }
            // Only siblings after c in the list can lie above it, and only scroll boxes count as
            // covering.
            if (later && s.parent == c->parent && s.kind == ControlKind::ScrollBox && IsShowing(s.name) &&
                !VisibleBounds(s.name).Intersect(mine).empty())
                return false;
        }
        if (c->parent.empty()) return true;
    }
}

// Converts to client coordinates without clipping. A child at top 50 in a page at top 30 that is
// scrolled by 16 ends up at 50 + 30 - 16 = 64.
Rect Form::ClientBounds(const std::string& name) const {
    const Control* c = &at(name);
    Rect r = c->bounds;
    while (!c->parent.empty()) {
        c = &at(c->parent);
        r = r.Offset(c->bounds.left, c->bounds.top - c->scrollTop);
    }
    return r;
}

// Clips to each ancestor and then to the window, so a control scrolled out of its page or placed
// outside the client area gets an empty rectangle.
Rect Form::VisibleBounds(const std::string& name) const {
    const Control* c = &at(name);
    Rect r = ClientBounds(name);
    while (!c->parent.empty()) {
        c = &at(c->parent);
        r = r.Intersect(ClientBounds(c->name));
    }
    return r.Intersect(Rect{0, 0, width_, height_});
}

void Form::AppendChildren(const std::string& parent, std::vector<const Control*>& out) const {
    // Two passes put windowed kinds after, and so above, the graphics of the same parent. A scroll
    // box is followed directly by its own children, which keeps them below the next page. Hidden
    // controls are included; callers have to filter them.
    for (const bool windowed : {false, true})
        for (const Control& c : controls_)
            if (c.parent == parent && IsSurface(c.kind) && IsWindowed(c.kind) == windowed) {
                out.push_back(&c);
                if (c.kind == ControlKind::ScrollBox) AppendChildren(c.name, out);
            }
}

std::vector<const Control*> Form::PaintOrder() const {
    std::vector<const Control*> out;
    AppendChildren("", out);
    return out;
}

const Control* Form::ControlAt(int x, int y) const {
    const auto order = PaintOrder();
    // Walks from the topmost control down, so the first one that passes the tests is what the user
    // sees under the mouse.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Control& c = **it;
        if (!IsShowing(c.name) || !VisibleBounds(c.name).Contains(x, y)) continue;
        // A disabled control lets the mouse through to what lies under it.
        bool enabled = true;
        // A disabled ancestor disables everything inside it.
        for (const Control* p = &c; enabled; p = &at(p->parent)) {
            enabled = p->enabled;
            if (p->parent.empty()) break;
        }
        if (enabled) return &c;
    }
    return nullptr;
}

// Visibility is not checked, because a control that was just hidden still needs its area
// repainted. The revision goes up even when the clipped rectangle is empty.
void Form::Damage(const std::string& name) {
    ++revision_;
    const Rect r = VisibleBounds(name);
    if (!r.empty()) damage_.push_back(r);
}

// Empties the list as it returns it, so a rectangle is handed out once.
std::vector<Rect> Form::TakeDamage() { return std::exchange(damage_, {}); }

void Form::SetVisible(const std::string& name, bool visible) {
    if (at(name).visible == visible) return;
    mutable_at(name).visible = visible;
    Damage(name);
}

void Form::SetEnabled(const std::string& name, bool enabled) {
    if (at(name).enabled == enabled) return;
    mutable_at(name).enabled = enabled;
    Damage(name);
}

void Form::SetCaption(const std::string& name, const std::string& caption) {
    // Setting the same text again costs no repaint, which suits callers such as the download loop
    // that set captions every second.
    if (at(name).caption == caption) return;
    mutable_at(name).caption = caption;
    Damage(name);
}

void Form::SetPicture(const std::string& name, const std::string& picture) {
    if (at(name).picture == picture) return;
    mutable_at(name).picture = picture;
    Damage(name);
}

void Form::SetBounds(const std::string& name, const Rect& bounds) {
    if (at(name).bounds == bounds) return;
    // The old place must be recorded before the move and the new one after it, or the control
    // would leave its image behind. A control coming from outside the client area adds only the
    // new rectangle.
    Damage(name);
    mutable_at(name).bounds = bounds;
    Damage(name);
}

void Form::SetTextColour(const std::string& name, Colour colour) {
    if (at(name).textColour == colour) return;
    mutable_at(name).textColour = colour;
    Damage(name);
}

void Form::SetCursor(const std::string& name, Cursor cursor) {
    if (at(name).cursor == cursor) return;
    mutable_at(name).cursor = cursor;
    Damage(name);
}

void Form::SetUnderline(const std::string& name, bool underline) {
    if (at(name).font.underline == underline) return;
    mutable_at(name).font.underline = underline;
    Damage(name);
}

void Form::SetPosition(const std::string& name, int position) {
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // With a maximum of 100, a position of 250 becomes 100.
    const int p = std::clamp(position, 0, std::max(0, at(name).maximum));
    if (at(name).position == p) return;
    mutable_at(name).position = p;
    Damage(name);
}

void Form::SetMaximum(const std::string& name, int maximum) {
    Control& c = mutable_at(name);
    c.maximum = std::max(0, maximum);
    // Keeps position within the new range: lowering the maximum from 100 to 50 moves a position of
    // 80 to 50.
    c.position = std::min(c.position, c.maximum);
    Damage(name);
}

void Form::SetChecked(const std::string& name, bool checked) {
    if (at(name).checked == checked) return;
    mutable_at(name).checked = checked;
    Damage(name);
}

// Returns true only if the text changed. Key 8 removes the last char and is handled before the
// limits, so a full box can still be shortened.
bool Form::KeyPress(const std::string& name, char key) {
    Control& c = mutable_at(name);
    if (!c.enabled) return false;
    if (key == 8) {
        if (c.caption.empty()) return false;
        c.caption.pop_back();
    } else {
        if (c.digitsOnly && !(key >= '0' && key <= '9')) return false;  // Enter passes, adds nothing
        // With maxLength 3 and "123" in the box, another digit is refused; 0 means no limit.
        if (c.maxLength > 0 && static_cast<int>(c.caption.size()) >= c.maxLength) return false;
        c.caption += key;
    }
    Damage(name);
    return true;
}

void Form::ScrollLine(const std::string& box, bool down) {
    Control& c = mutable_at(box);
    int contentBottom = 0;
    for (const Control& child : controls_)
        if (child.parent == box && child.visible) contentBottom = std::max(contentBottom, child.bounds.bottom());
    // The range is what sticks out below the box: content ending at 500 in a box 300 high can
    // scroll by 200. Hidden children do not count, and content that fits gives 0.
    const int range = std::max(0, contentBottom - c.bounds.height);
    const int top = std::clamp(c.scrollTop + (down ? kScrollLine : -kScrollLine), 0, range);
    if (top == c.scrollTop) return;
    c.scrollTop = top;
    Damage(box);
}

void Form::EditChanged(const std::string& name, const std::string& text) {
    // Takes over text from the edit box; only the revision goes up and no repaint is requested.
    mutable_at(name).caption = text;
    ++revision_;
}

// Does not look at visible or enabled, which lets code trigger hidden buttons as commands. The
// handler has finished when this returns; without a handler nothing happens.
void Form::Click(const std::string& name) {
    const auto it = clicks_.find(name);
    if (it != clicks_.end()) it->second();
}

void Form::MouseMove(const std::string& name) {
    const auto it = hover_.find(name);
    if (it != hover_.end()) Show(it->second);
}

void Form::MouseLeave(const std::string& name) {
    const auto it = hover_.find(name);
    if (it != hover_.end()) Hide(it->second);
}

bool Form::DragsWindow(const std::string& name) const { return at(name).dragsWindow; }

void Form::TimerFired(const std::string& name) {
    const auto it = timers_.find(name);
    // A tick that arrives after the timer was disabled is dropped.
    if (it != timers_.end() && at(name).enabled) it->second();
}

namespace {

// What every control starts with: its name, kind, parent and place.
Control Base(std::string name, ControlKind kind, std::string parent = "", Rect bounds = {}) {
    Control c;
    c.name = std::move(name);
    c.kind = kind;
    c.parent = std::move(parent);
    c.bounds = bounds;
    return c;
}

}  // namespace

Control Picture(std::string name, std::string parent, Rect bounds, std::string picture, bool visible) {
    Control c = Base(std::move(name), ControlKind::Image, std::move(parent), bounds);
    c.picture = std::move(picture);
    c.visible = visible;
    return c;
}

// Paints nothing, having no caption and no background, but as a label it still takes part in
// hit-testing.
Control ClickArea(std::string name, std::string parent, Rect bounds, bool visible) {
    Control c = Base(std::move(name), ControlKind::Label, std::move(parent), bounds);
    c.transparent = true;
    c.cursor = Cursor::Hand;
    c.visible = visible;
    return c;
}

Control TextLabel(std::string name, std::string parent, Rect bounds, std::string caption, Colour colour) {
    Control c = Base(std::move(name), ControlKind::Label, std::move(parent), bounds);
    c.caption = std::move(caption);
    c.textColour = colour;
    c.transparent = true;
    return c;
}

// Pages have no parent, so they sit directly in the client area, where a later visible page covers
// an earlier one.
Control Page(std::string name, Rect bounds, bool visible) {
    Control c = Base(std::move(name), ControlKind::ScrollBox, "", bounds);
    c.background = kWhite;
    c.visible = visible;
    c.dragsWindow = true;
    return c;
}

Control HiddenButton(std::string name, std::string parent, Rect bounds, std::string caption) {
    Control c = Base(std::move(name), ControlKind::Button, std::move(parent), bounds);
    c.caption = std::move(caption);
    c.visible = false;
    return c;
}

Control Timer(std::string name, int interval, bool enabled) {
    Control c = Base(std::move(name), ControlKind::Timer);
    c.interval = interval;
    c.enabled = enabled;
    return c;
}

Control Browser(std::string name, std::string parent, Rect bounds) {
    return Base(std::move(name), ControlKind::WebBrowser, std::move(parent), bounds);
}

// The menu is the item's parent, so it has to be added first.
Control MenuItem(std::string name, std::string menu, std::string caption) {
    Control c = Base(std::move(name), ControlKind::MenuItem, std::move(menu));
    c.caption = std::move(caption);
    return c;
}

// Starts hidden with the default range of 0 to 100, so a percentage can be set directly as its
// position.
Control ProgressBar(std::string name, std::string parent, Rect bounds) {
    Control c = Base(std::move(name), ControlKind::ProgressBar, std::move(parent), bounds);
    c.visible = false;
    return c;
}

Control CheckBox(std::string name, std::string parent, Rect bounds, bool visible) {
    Control c = Base(std::move(name), ControlKind::CheckBox, std::move(parent), bounds);
    c.visible = visible;
    return c;
}

Control EditBox(std::string name, std::string parent, Rect bounds, std::string text) {
    Control c = Base(std::move(name), ControlKind::Edit, std::move(parent), bounds);
    // The text lives in caption, the same field that KeyPress and EditChanged update.
    c.caption = std::move(text);
    return c;
}

}  // namespace qw::ui
