// The scroll bar of the GUI scripts: the engine's scroll bar interface, drawn
// and driven by our own class, with a page size the engine's bar lacks.
//
// The page size is how much of the scrolled content one view shows. While
// it is set (above 0) the thumb's length along the track is the page's share
// of the whole, page / (max - min + page), never shorter than the bar is
// thick; and a click on the track beside the thumb moves the position one
// page toward the click. Without it the thumb is square, as thick as the
// bar, and a track click moves by the large step.
//
// Positions stay within [min, max]; the mouse wheel moves by the small step.
// Each move raises EGET_SCROLL_BAR_CHANGED to the parent.
#pragma once

#include <IGUIEnvironment.h>
#include <IGUIScrollBar.h>

namespace irr {
namespace gui {

class CGUIPagedScrollBar : public IGUIScrollBar {
 public:
  CGUIPagedScrollBar(IGUIEnvironment* environment, IGUIElement* parent, s32 id, const core::rect<s32>& rectangle,
                     bool horizontal);

  s32 getMax() const override { return max_; }
  void setMax(s32 max) override;
  s32 getMin() const override { return min_; }
  void setMin(s32 min) override;
  s32 getSmallStep() const override { return smallStep_; }
  void setSmallStep(s32 step) override;
  s32 getLargeStep() const override { return largeStep_; }
  void setLargeStep(s32 step) override;
  s32 getPos() const override { return pos_; }
  void setPos(s32 pos) override;

  // 0 or less: no page size.
  void setPageSize(s32 size);
  s32 getPageSize() const { return pageSize_; }
  // The thumb's rectangle in screen coordinates.
  core::rect<s32> thumbRect() const;

  bool OnEvent(const SEvent& event) override;
  void draw() override;

 private:
  s32 trackLength() const;
  s32 thickness() const;
  s32 thumbLength() const;
  // Along the track, from its start.
  s32 thumbStart() const;
  s32 along(s32 x, s32 y) const;
  // Moves to `pos` (clamped) and tells the parent when it changed.
  void moveTo(s32 pos);

  bool horizontal_;
  s32 min_ = 0;
  s32 max_ = 100;
  s32 pos_ = 0;
  s32 smallStep_ = 10;
  s32 largeStep_ = 50;
  s32 pageSize_ = 0;
  bool dragging_ = false;
  s32 dragGrip_ = 0;  // where on the thumb the drag took hold
};

}  // namespace gui
}  // namespace irr
