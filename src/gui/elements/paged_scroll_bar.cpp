/*
 * Implements a scroll bar whose thumb length and track clicks follow a page size. The min and max
 * setters keep min <= max and re-clamp the position through setPos. thumbLength and thumbStart
 * turn min, max, page size and position into pixel spans along the track, and thumbRect, OnEvent
 * and draw all build on those two. Mouse input changes the position only through moveTo, which
 * reports each real change to the parent. A press on the thumb starts a drag; later moves map back
 * to positions until the left button is released.
 */
#include "gui/elements/paged_scroll_bar.h"

#include <IGUISkin.h>

#include <algorithm>
#include <cstdint>

namespace irr {
namespace gui {

namespace {

// The engine's defaults for steps of 0 or less.
constexpr s32 kDefaultSmallStep = 10;
constexpr s32 kDefaultLargeStep = 50;

}  // namespace

CGUIPagedScrollBar::CGUIPagedScrollBar(IGUIEnvironment* environment, IGUIElement* parent, s32 id,
                                       const core::rect<s32>& rectangle, bool horizontal)
    : IGUIScrollBar(environment, parent, id, rectangle), horizontal_(horizontal) {
  // Lets keyboard navigation focus the bar; wheel input below acts only while the bar has focus.
  setTabStop(true);
}

// Lowering max below min drags min down with it, so the range never inverts: with min 20,
// setMax(10) leaves both at 10. The position is then re-clamped without any change event.
void CGUIPagedScrollBar::setMax(s32 max) {
  max_ = max;
  if (min_ > max_)
    min_ = max_;
  setPos(pos_);
}

// The mirror of setMax: raising min above max lifts max to it before the position is re-clamped.
void CGUIPagedScrollBar::setMin(s32 min) {
  min_ = min;
  if (max_ < min_)
    max_ = min_;
  setPos(pos_);
}

// A step of 0 or less stores the default instead, so the steps read back are always positive.
void CGUIPagedScrollBar::setSmallStep(s32 step) { smallStep_ = step > 0 ? step : kDefaultSmallStep; }

void CGUIPagedScrollBar::setLargeStep(s32 step) { largeStep_ = step > 0 ? step : kDefaultLargeStep; }

// The setters keep min <= max, so the clamp bounds are always ordered. A direct setPos raises no
// event, unlike moveTo.
void CGUIPagedScrollBar::setPos(s32 pos) { pos_ = core::s32_clamp(pos, min_, max_); }

// A negative size is stored as 0, which means no page size.
void CGUIPagedScrollBar::setPageSize(s32 size) { pageSize_ = std::max(size, 0); }

s32 CGUIPagedScrollBar::trackLength() const {
  return horizontal_ ? AbsoluteRect.getWidth() : AbsoluteRect.getHeight();
}

s32 CGUIPagedScrollBar::thickness() const {
  return horizontal_ ? AbsoluteRect.getHeight() : AbsoluteRect.getWidth();
}

// Example: track 200, thickness 16, min 0, max 300, page 100 gives whole 400 and length
// 200*100/400 = 50, inside [16, 200]. The shortest thumb is the thickness, at least 1 and at most
// the track, so a bar longer across than along gets a thumb that fills the track.
s32 CGUIPagedScrollBar::thumbLength() const {
  const s32 track = std::max(trackLength(), 0);
  const s32 shortest = std::min(std::max(thickness(), 1), track);
  if (pageSize_ <= 0)
    return shortest;
  // In 64 bits: a range and a page near the int limits still fit.
  const int64_t whole = static_cast<int64_t>(max_) - min_ + pageSize_;
  // whole is above 0 here because the page is positive and max >= min, so the division cannot be
  // by zero.
  const int64_t length = static_cast<int64_t>(track) * pageSize_ / whole;
  return static_cast<s32>(std::clamp<int64_t>(length, shortest, track));
}

// Maps the position linearly onto the room the thumb leaves free. With track 200, thumb 50, min 0,
// max 300 and pos 150, the start is 150*150/300 = 75. An empty range pins the thumb at the start.
s32 CGUIPagedScrollBar::thumbStart() const {
  const int64_t range = static_cast<int64_t>(max_) - min_;
  if (range <= 0)
    return 0;
  const int64_t room = trackLength() - thumbLength();
  return static_cast<s32>(room * (static_cast<int64_t>(pos_) - min_) / range);
}

core::rect<s32> CGUIPagedScrollBar::thumbRect() const {
  // Starts from the whole bar and narrows only the axis along the track, so the thumb keeps the
  // bar's full thickness.
  core::rect<s32> thumb = AbsoluteRect;
  if (horizontal_) {
    thumb.UpperLeftCorner.X += thumbStart();
    thumb.LowerRightCorner.X = thumb.UpperLeftCorner.X + thumbLength();
  } else {
    thumb.UpperLeftCorner.Y += thumbStart();
    thumb.LowerRightCorner.Y = thumb.UpperLeftCorner.Y + thumbLength();
  }
  return thumb;
}

s32 CGUIPagedScrollBar::along(s32 x, s32 y) const {
  // Turns a screen point into an offset from the track's start, ignoring the cross axis.
  return horizontal_ ? x - AbsoluteRect.UpperLeftCorner.X : y - AbsoluteRect.UpperLeftCorner.Y;
}

void CGUIPagedScrollBar::moveTo(s32 pos) {
  const s32 before = pos_;
  setPos(pos);
  // Comparing with the old position keeps clamped no-op moves, such as paging past max, from
  // raising events.
  if (pos_ == before || Parent == nullptr)
    return;
  SEvent changed{};
  changed.EventType = EET_GUI_EVENT;
  changed.GUIEvent.Caller = this;
  changed.GUIEvent.Element = nullptr;
  changed.GUIEvent.EventType = EGET_SCROLL_BAR_CHANGED;
  Parent->OnEvent(changed);
}

bool CGUIPagedScrollBar::OnEvent(const SEvent& event) {
  // Disabled bars and non-mouse events go straight to the base element.
  if (!isEnabled() || event.EventType != EET_MOUSE_INPUT_EVENT)
    return IGUIElement::OnEvent(event);
  const SEvent::SMouseInput& mouse = event.MouseInput;
  const core::position2di at(mouse.X, mouse.Y);
  switch (mouse.Event) {
    case EMIE_MOUSE_WHEEL:
      if (Environment != nullptr && Environment->hasFocus(this)) {
        // A negative wheel value moves toward max by one small step. Without focus the wheel falls
        // through to the base element.
        moveTo(pos_ + (mouse.Wheel < 0 ? 1 : -1) * smallStep_);
        return true;
      }
      break;
    case EMIE_LMOUSE_PRESSED_DOWN: {
      // A press outside the visible part of the bar is not taken.
      if (!AbsoluteClippingRect.isPointInside(at))
        break;
      if (Environment != nullptr)
        Environment->setFocus(this);
      const s32 start = thumbStart();
      const s32 offset = along(mouse.X, mouse.Y);
      if (offset >= start && offset < start + thumbLength()) {
        dragging_ = true;
        // The grip keeps the thumb under the same point while dragging: with the thumb at 75..125,
        // a press at 90 gives a grip of 15.
        dragGrip_ = offset - start;
      } else {
        // A click beside the thumb moves a page toward it.
        const s32 step = pageSize_ > 0 ? pageSize_ : largeStep_;
        moveTo(offset < start ? pos_ - step : pos_ + step);
      }
      return true;
    }
    case EMIE_MOUSE_MOVED:
      if (dragging_) {
        // When the thumb fills the track there is no room to map from, so the move is taken but
        // the position stays.
        const int64_t room = trackLength() - thumbLength();
        if (room > 0) {
          const int64_t range = static_cast<int64_t>(max_) - min_;
          const int64_t offset = std::clamp<int64_t>(along(mouse.X, mouse.Y) - dragGrip_, 0, room);
          // The thumb start is clamped into [0, room] and mapped back to a position, rounded to
          // nearest. With room 100 and range 3, offset 40 gives (120+50)/100 = 1 and offset 60
          // gives (180+50)/100 = 2.
          moveTo(static_cast<s32>(min_ + (offset * range + room / 2) / room));
        }
        return true;
      }
      break;
    case EMIE_LMOUSE_LEFT_UP:
      // Only a release that ends a drag is consumed; other releases go on to the base element.
      if (dragging_) {
        dragging_ = false;
        return true;
      }
      break;
    default:
      break;
  }
  return IGUIElement::OnEvent(event);
}

void CGUIPagedScrollBar::draw() {
  if (!IsVisible)
    return;
  if (IGUISkin* skin = Environment != nullptr ? Environment->getSkin() : nullptr) {
    skin->draw2DRectangle(this, skin->getColor(EGDC_SCROLLBAR), AbsoluteRect, &AbsoluteClippingRect);
    // The track is always drawn; the thumb only when there is a range or a page to show.
    if (max_ > min_ || pageSize_ > 0)
      skin->draw3DButtonPaneStandard(this, thumbRect(), &AbsoluteClippingRect);
  }
  // Children are drawn after the bar, on top of it.
  IGUIElement::draw();
}

}  // namespace gui
}  // namespace irr
