#pragma once
// A window as data: its controls by name, the rules every skinned window shares (hover
// pictures, dragging, hit-testing, scrolling) and the dispatch of events to its handlers.
// Handlers change the controls and call the logic; they never draw.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/control.h"
#include "ui/screen.h"

namespace qw::ui {

// Where a window's activation came from.
enum class ActivatedFrom { Shown, ThisProgram, OtherProgram };

// The platform's facts about an activation: the window was hidden until now, and the window
// that lost the activation belongs to this program (false when there was none or it belongs
// to another program).
constexpr ActivatedFrom ClassifyActivation(bool justShown, bool previousIsOurs) {
    if (justShown) return ActivatedFrom::Shown;
    return previousIsOurs ? ActivatedFrom::ThisProgram : ActivatedFrom::OtherProgram;
}

class Form {
public:
    Form(std::string name, std::string caption, int clientWidth, int clientHeight, Screen& screen);
    virtual ~Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const std::string& name() const { return name_; }
    const std::string& caption() const { return caption_; }
    int clientWidth() const { return width_; }
    int clientHeight() const { return height_; }

    // Controls in creation order.
    const std::vector<Control>& controls() const { return controls_; }
    // Throws std::out_of_range naming the form and the control when there is none.
    const Control& at(const std::string& name) const;
    const Control* find(const std::string& name) const;
    // Visible, and every container it lies in is visible.
    bool IsShowing(const std::string& name) const;
    // Showing, and no page shown later over its own page (or over it) overlaps it. A windowed
    // control (an edit, a browser pane) lives in a window of its own above everything painted,
    // so it must be hidden where a page shown over its page would hide it.
    bool IsExposed(const std::string& name) const;
    // Where the control lies in the client area, with its containers' places and scrolling.
    Rect ClientBounds(const std::string& name) const;
    // The part of it not cut off by its containers.
    Rect VisibleBounds(const std::string& name) const;
    // Surface controls in painting order: within one parent the graphic controls first, then
    // the windowed ones, each group in creation order; a container's children follow it.
    std::vector<const Control*> PaintOrder() const;
    // The topmost showing, enabled surface control at a client point; nullptr for none.
    const Control* ControlAt(int x, int y) const;

    // Changes that record which parts of the window must be painted again.
    void SetVisible(const std::string& name, bool visible);
    void Show(const std::string& name) { SetVisible(name, true); }
    void Hide(const std::string& name) { SetVisible(name, false); }
    void SetEnabled(const std::string& name, bool enabled);
    void SetCaption(const std::string& name, const std::string& caption);
    void SetPicture(const std::string& name, const std::string& picture);
    void SetBounds(const std::string& name, const Rect& bounds);
    void SetTextColour(const std::string& name, Colour colour);
    void SetCursor(const std::string& name, Cursor cursor);
    void SetUnderline(const std::string& name, bool underline);
    void SetPosition(const std::string& name, int position);  // kept within 0..maximum
    void SetMaximum(const std::string& name, int maximum);
    void SetChecked(const std::string& name, bool checked);
    // A key typed into an edit box: the box's rules (digits only, length) decide whether it
    // is taken; 8 deletes the last character. True when the text changed.
    bool KeyPress(const std::string& name, char key);
    // One vertical scroll step of a scroll box, within the height of its children.
    void ScrollLine(const std::string& box, bool down);
    // An edit box's text as the user typed it; the native box already shows it.
    void EditChanged(const std::string& name, const std::string& text);

    // Areas to paint again since the last call; the renderer takes them after each event.
    std::vector<Rect> TakeDamage();
    // Grows with every change of a control; the renderer and the test report follow it.
    uint64_t revision() const { return revision_; }

    // Events, named after the control they happened on.
    void Click(const std::string& name);
    virtual void MouseMove(const std::string& name);
    virtual void MouseLeave(const std::string& name);
    // Any mouse button pressed on the control; true when the window is to be dragged.
    bool DragsWindow(const std::string& name) const;
    void TimerFired(const std::string& name);
    virtual void MouseWheel(int /*delta*/) {}
    // Every request to close the window; false keeps it open.
    virtual bool CloseQuery() { return true; }
    // The window became the program's active window.
    virtual void Activate() {}
    // Raised by the platform every time the window becomes active. Activate runs when the
    // window was just shown or the user came back to it from another window of this
    // program, not when the user only comes back from another program.
    void Activated(ActivatedFrom from) {
        if (from != ActivatedFrom::OtherProgram) Activate();
    }

    // The scroll step of a scroll box, in pixels.
    static constexpr int kScrollLine = 8;

protected:
    Control& Add(Control control);
    void OnClick(const std::string& name, std::function<void()> handler);
    void OnTimer(const std::string& name, std::function<void()> handler);
    // The hover rule: while the mouse is over `clickArea`, `hoverPicture` is shown.
    void AddHoverPair(const std::string& clickArea, const std::string& hoverPicture);
    const std::map<std::string, std::string>& hoverPairs() const { return hover_; }
    Control& mutable_at(const std::string& name);
    Screen& screen() { return screen_; }
    void Damage(const std::string& name);

private:
    void AppendChildren(const std::string& parent, std::vector<const Control*>& out) const;

    std::string name_;
    std::string caption_;
    int width_;
    int height_;
    Screen& screen_;
    std::vector<Control> controls_;
    std::unordered_map<std::string, size_t> index_;
    std::map<std::string, std::string> hover_;
    std::map<std::string, std::function<void()>> clicks_;
    std::map<std::string, std::function<void()>> timers_;
    std::vector<Rect> damage_;
    uint64_t revision_ = 0;
};

// Builders for the layout tables of the forms.
Control Picture(std::string name, std::string parent, Rect bounds, std::string picture, bool visible = true);
// A transparent click area without text, with the hand cursor.
Control ClickArea(std::string name, std::string parent, Rect bounds, bool visible = true);
Control TextLabel(std::string name, std::string parent, Rect bounds, std::string caption, Colour colour = kBlack);
Control Page(std::string name, Rect bounds, bool visible);
Control HiddenButton(std::string name, std::string parent, Rect bounds, std::string caption);
Control Timer(std::string name, int interval, bool enabled);
Control Browser(std::string name, std::string parent, Rect bounds);
Control MenuItem(std::string name, std::string menu, std::string caption);
Control ProgressBar(std::string name, std::string parent, Rect bounds);
Control CheckBox(std::string name, std::string parent, Rect bounds, bool visible);
Control EditBox(std::string name, std::string parent, Rect bounds, std::string text);

}  // namespace qw::ui
