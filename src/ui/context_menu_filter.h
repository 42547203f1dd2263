#pragma once
// The visible browser panes offer no context menu: right-button messages aimed inside a
// pane are dropped before they are dispatched. Left-button and keyboard messages pass.
#include <cstdint>

namespace qw::ui {

inline constexpr uint32_t kRightButtonDown = 0x204;
inline constexpr uint32_t kRightButtonUp = 0x205;
inline constexpr uint32_t kRightButtonDoubleClick = 0x206;

// True when the message is to be marked handled (never delivered). `targetInsidePane`: the
// message's target window is the pane's window or lies inside it.
constexpr bool DropsContextClick(uint32_t message, bool targetInsidePane) {
    return targetInsidePane && message >= kRightButtonDown && message <= kRightButtonDoubleClick;
}

}  // namespace qw::ui
