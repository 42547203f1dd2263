#include "ui/share_form.h"

namespace qw::ui {

ShareForm::ShareForm(const RunState& state, Screen& screen)
    : Form("TForm3", "分享给好友", kWidth, kHeight, screen), state_(state) {
    Control background = Picture("Image1", "", {0, 0, kWidth, kHeight}, "SHARE_BG");
    background.dragsWindow = true;
    Add(background);
    Add(Picture("Image2", "", {410, 1, 34, 29}, "SHARE_CLOSE"));
    Add(Picture("Image4", "", {410, 1, 34, 29}, "SHARE_CLOSE_HOT", false));
    Add(ClickArea("Label1", "", {410, 1, 34, 29}));
    Control pane = Browser("WebBrowser1", "", {8, 40, 425, 249});
    pane.noContextMenu = true;
    Add(pane);

    AddHoverPair("Label1", "Image4");
    OnClick("Label1", [this] { this->screen().Hide(*this); });
}

void ShareForm::Activate() { screen().Navigate(*this, "WebBrowser1", state_.SharePageUrl); }

}  // namespace qw::ui
