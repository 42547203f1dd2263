#pragma once
// TForm3, the share window: a small borderless window that shows the product's share page
// and loads it anew every time it becomes the active window. Closing only hides it.
#include "app/run_state.h"
#include "ui/form.h"

namespace qw::ui {

class ShareForm : public Form {
public:
    static constexpr int kWidth = 445;
    static constexpr int kHeight = 300;

    ShareForm(const RunState& state, Screen& screen);

    void Activate() override;

private:
    const RunState& state_;
};

}  // namespace qw::ui
