/*
 * Builds the three overlays IGraphics draws above its controls: a single-line text field, a popup
 * menu and a modal message box, each made through one of the factory functions at the end. Each
 * one lays itself out once, from the window size, when it is constructed, then answers Draw and
 * the mouse and key handlers. A handler returns Keep to stay open, Close to be removed, or Ignored
 * to leave the event to the host. Cancel only marks a dismissal; Finish, called after the overlay
 * is closed, hands the answer to the completion given at construction. The text field keeps its
 * caret as a byte offset that only ever moves by whole UTF-8 sequences.
 */
#include "framework/graphics/Overlays.h"

#include "framework/Text.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace framework {

namespace {

using Result = IGraphics::Overlay::Result;

// Styles shared by the menu rows, the message box caption, its body text and its buttons.
const IText kMenuText{12.f, {255, 235, 235, 235}, "Roboto-Regular", EAlign::Near};
const IText kBoxCaption{15.f, {255, 250, 250, 250}, "RobotoCondensed-Bold", EAlign::Near};
const IText kBoxText{13.f, {255, 220, 220, 220}, "Roboto-Regular", EAlign::Near};
const IText kButtonText{12.f, {255, 250, 250, 250}, "Roboto-Regular", EAlign::Center};
const IColor kPanel{255, 34, 34, 34};
const IColor kPanelFrame{255, 80, 80, 80};
const IColor kHighlight{255, 62, 62, 62};

// Steps back over continuation bytes to the start of the previous UTF-8 sequence. For "aé" (bytes
// 'a', 0xC3, 0xA9) and pos 3 it moves to 2, which is a continuation byte, then to 1, and returns
// 1; pos 0 stays 0.
size_t previousBoundary(const std::string& s, size_t pos) {
    if (pos == 0) return 0;
    --pos;
    while (pos > 0 && isUtf8Continuation(s[pos]))
        --pos;
    return pos;
}

// Mirror of previousBoundary: a pos at or past the end gives size(), so a caret at the end stays
// there.
size_t nextBoundary(const std::string& s, size_t pos) {
    if (pos >= s.size()) return s.size();
    ++pos;
    while (pos < s.size() && isUtf8Continuation(s[pos]))
        ++pos;
    return pos;
}

// Counts lead bytes, that is code points rather than bytes, which is the unit maxLength is given
// in.
int countCharacters(const std::string& s) {
    return static_cast<int>(std::count_if(s.begin(), s.end(), [](char c) { return !isUtf8Continuation(c); }));
}

// Where text of this width drawn with style in r starts, matching Canvas::DrawText.
float alignedTextStart(const IText& style, float width, const IRECT& r) {
    // For Center in a rect from 10 to 110 with text 40 wide, the start is 60 - 20 = 40.
    switch (style.align) {
    case EAlign::Near:
        return r.L;
    case EAlign::Center:
        return r.MW() - 0.5f * width;
    case EAlign::Far:
        return r.R - width;
    }
    // Reached only for an align value outside the three cases.
    return r.L;
}

// ---- Single-line text entry ------------------------------------------------------------------

// Every text field looks the same, whichever control opens it: dark, as the menus are, with the
// opener's font, size and alignment.
const IColor kFieldBackground{255, 30, 30, 30};
const IColor kFieldFrame = kPanelFrame;
const IColor kFieldText{255, 250, 250, 250};
const IColor kFieldSelection{255, 58, 94, 150};
// How far a field keeps from the window's edges when the control that opens it lies near one.
constexpr float kFieldWindowMargin = 4.f;
// The text keeps this far from the field's sides.
constexpr float kFieldTextInset = 4.f;

// Field state lives in text_, caret_, scroll_ and allSelected_; Draw measures the text and updates
// scroll_, and the mouse handler reuses that scroll_ to map a click back to a caret position.
class TextEntryOverlay final : public IGraphics::Overlay {
public:
    // The caret starts at the end of initial (a byte count), the style keeps the opener's font,
    // size and alignment but takes the field's text colour, and the bounds are pulled inside the
    // window.
    TextEntryOverlay(const IGraphics& g, const IText& style, const IRECT& bounds, const std::string& initial,
                     int maxLength, std::function<void(const std::optional<std::string>&)> completion)
        : style_(style.WithColor(kFieldText)), bounds_(insideWindow(g, bounds)), text_(initial), caret_(initial.size()),
          maxLength_(maxLength), completion_(std::move(completion)) {}

    IRECT Bounds() const override { return bounds_; }
    bool TakesKeyboardFocus() const override { return true; }
    bool EditsText() const override { return true; }

    // followCaret runs here because only the Canvas measures text, so scroll_ changes only when
    // the field is drawn.
    void Draw(Canvas& g) override {
        g.FillRect(kFieldBackground, bounds_);
        g.DrawRect(kFieldFrame, bounds_.GetPadded(-0.5f), 1.f);
        const IRECT inner = textArea();
        const float width = g.MeasureText(style_, text_);
        followCaret(width, g.MeasureText(style_, text_.substr(0, caret_)));
        const float start = textStart(width);
        g.PushClip(inner);
        // The whole text is highlighted while allSelected_ holds, and the caret is hidden then; an
        // empty text shows the caret instead.
        if (allSelected_ && !text_.empty())
            g.FillRect(kFieldSelection, {start, inner.T + 1.f, start + width, inner.B - 1.f});
        // textStart has already applied the alignment, so the text is drawn left-aligned in a rect
        // exactly its own width.
        g.DrawText(leftAligned(), text_, {start, inner.T, start + width, inner.B});
        g.PopClip();
        if (!allSelected_ || text_.empty()) {
            const float x = start + g.MeasureText(style_, text_.substr(0, caret_));
            g.DrawLine(kFieldText, x, inner.T + 2.f, x, inner.B - 2.f, 1.f);
        }
    }

    // Puts the caret at the character boundary nearest the click. With characters spanning 0–8 and
    // 8–16 and a click at 5, the first midpoint is 4, so the caret passes it; the next midpoint is
    // 12, so the walk stops with the caret after one character.
    Result OnMouseDown(IGraphics& g, float x, float y) override {
        if (!bounds_.Contains(x, y)) return Result::Close;  // a click elsewhere confirms
        allSelected_ = false;
        // Where the text was drawn last, scrolled as it was.
        const float start = textStart(g.MeasureText(style_, text_));
        caret_ = 0;
        while (caret_ < text_.size()) {
            const size_t next = nextBoundary(text_, caret_);
            const float left = start + g.MeasureText(style_, text_.substr(0, caret_));
            const float right = start + g.MeasureText(style_, text_.substr(0, next));
            if (x < 0.5f * (left + right)) break;
            caret_ = next;
        }
        return Result::Keep;
    }

    void OnMouseMove(IGraphics&, float, float) override {}

    // Every editing or caret key falls through to clearing allSelected_; Enter and Tab confirm
    // with the current text, Escape cancels, and Up, Down and Other go back to the host as
    // Ignored.
    Result OnKeyDown(IGraphics&, const IKeyPress& key) override {
        using Key = IKeyPress::Key;
        switch (key.key) {
        case Key::Enter:
        case Key::Tab:
            return Result::Close;
        case Key::Escape:
            Cancel();
            return Result::Close;
        case Key::Character:
            insert(key.text);
            break;
        case Key::Backspace:
            // With everything selected, Backspace and Delete empty the field instead of removing
            // one character.
            if (allSelected_)
                clear();
            else if (caret_ > 0) {
                const size_t from = previousBoundary(text_, caret_);
                text_.erase(from, caret_ - from);
                caret_ = from;
            }
            break;
        case Key::Delete:
            if (allSelected_)
                clear();
            else if (caret_ < text_.size())
                text_.erase(caret_, nextBoundary(text_, caret_) - caret_);
            break;
        case Key::Left:
            // With everything selected, Left and Right only collapse the selection to the start or
            // the end.
            caret_ = allSelected_ ? 0 : previousBoundary(text_, caret_);
            break;
        case Key::Right:
            caret_ = allSelected_ ? text_.size() : nextBoundary(text_, caret_);
            break;
        case Key::Home:
            caret_ = 0;
            break;
        case Key::End:
            caret_ = text_.size();
            break;
        case Key::Up:
        case Key::Down:
        case Key::Other:
            return Result::Ignored;
        }
        allSelected_ = false;
        return Result::Keep;
    }

    void Cancel() override { cancelled_ = true; }
    // A click outside, Enter or Tab leave cancelled_ false, so the text typed so far is reported;
    // only Escape or an outside Cancel reports nullopt.
    void Finish() override {
        if (cancelled_)
            completion_(std::nullopt);
        else
            completion_(text_);
    }

private:
    // The field over bounds, moved inside the window where bounds reaches past an edge.
    static IRECT insideWindow(const IGraphics& g, const IRECT& bounds) {
        const float windowW = static_cast<float>(g.Width());
        const float windowH = static_cast<float>(g.Height());
        // The field shrinks to the window less its margins, then slides back inside. In a window
        // 200 wide, a field 50 wide at L = 180 gets left = clamp(180, 4, 146) = 146.
        const float width = std::min(bounds.W(), windowW - 2.f * kFieldWindowMargin);
        const float height = std::min(bounds.H(), windowH - 2.f * kFieldWindowMargin);
        const float left = std::clamp(bounds.L, kFieldWindowMargin,
                                      std::max(kFieldWindowMargin, windowW - kFieldWindowMargin - width));
        const float top = std::clamp(bounds.T, kFieldWindowMargin,
                                     std::max(kFieldWindowMargin, windowH - kFieldWindowMargin - height));
        return {left, top, left + width, top + height};
    }

    // Inset only horizontally; the text keeps the field's full height.
    IRECT textArea() const { return {bounds_.L + kFieldTextInset, bounds_.T, bounds_.R - kFieldTextInset, bounds_.B}; }

    bool overflows(float textWidth) const { return textWidth > textArea().W(); }

    // Alignment is applied through textStart, so the text itself is always drawn left-aligned.
    IText leftAligned() const {
        IText style = style_;
        style.align = EAlign::Near;
        return style;
    }

    // Where the text starts: aligned as its style says while it fits, else scrolled by scroll_.
    float textStart(float textWidth) const {
        const IRECT inner = textArea();
        return overflows(textWidth) ? inner.L - scroll_ : alignedTextStart(style_, textWidth, inner);
    }

    // Scrolls a text wider than the field just so far that the caret (at caretX from the text's
    // start) is inside it, and no further than the text's end.
    void followCaret(float textWidth, float caretX) {
        const float visible = textArea().W();
        if (!overflows(textWidth)) {
            scroll_ = 0.f;
            return;
        }
        // The caret is brought into view first, then the range is limited to the text. With 100
        // visible, text 300 wide, scroll 0 and the caret at 150: clamp(0, 50, 150) gives 50, and
        // clamp(50, 0, 200) keeps 50, so the caret sits on the right edge.
        scroll_ = std::clamp(scroll_, caretX - visible, caretX);
        scroll_ = std::clamp(scroll_, 0.f, textWidth - visible);
    }

    void clear() {
        text_.clear();
        caret_ = 0;
    }

    void insert(const std::string& typed) {
        // Input whose first byte is below 0x20, an ASCII control character, is not text and is
        // dropped.
        if (typed.empty() || static_cast<unsigned char>(typed[0]) < 0x20) return;
        if (allSelected_) clear();
        // The limit counts characters, and typed is either inserted whole or not at all. The
        // selection is cleared before this check, so typing over a full field replaces it.
        if (countCharacters(text_) + countCharacters(typed) > maxLength_) return;
        text_.insert(caret_, typed);
        caret_ += typed.size();
    }

    IText style_;
    IRECT bounds_;
    float scroll_ = 0.f;  // how far a text wider than the field is scrolled left
    std::string text_;
    // A byte offset into text_, always at the start of a UTF-8 sequence or at the end.
    size_t caret_;
    bool allSelected_ = true;  // the initial text is replaced by typing
    int maxLength_;
    bool cancelled_ = false;
    std::function<void(const std::optional<std::string>&)> completion_;
};

// ---- Popup menu ------------------------------------------------------------------------------

class MenuOverlay final : public IGraphics::Overlay {
public:
    // Heights of a row and of a separator, the padding inside the box, and the left column that
    // holds the check mark.
    static constexpr float kItemHeight = 20.f;
    static constexpr float kSeparatorHeight = 7.f;
    static constexpr float kPadding = 4.f;
    static constexpr float kTickColumn = 20.f;

    // The width is at least the anchor's width and grows to the widest item text plus the tick
    // column and 16 pixels. The box opens below the anchor if it fits, else above it, else it is
    // pinned so its bottom meets the window's bottom.
    MenuOverlay(const IGraphics& g, IPopupMenu& menu, std::unique_ptr<IPopupMenu> owned, const IRECT& anchor,
                std::function<void(IPopupMenu*)> completion)
        : menu_(menu), owned_(std::move(owned)), completion_(std::move(completion)) {
        float width = anchor.W();
        float height = 2.f * kPadding;
        for (const IPopupMenu::Item& item : menu_.Items()) {
            height += item.separator ? kSeparatorHeight : kItemHeight;
            if (!item.separator) width = std::max(width, g.MeasureText(kMenuText, item.text) + kTickColumn + 16.f);
        }
        const float windowW = static_cast<float>(g.Width());
        const float windowH = static_cast<float>(g.Height());
        width = std::min(width, windowW);
        // A menu taller than the window shows what fits and scrolls with the wheel and arrow keys.
        contentHeight_ = height;
        height = std::min(height, windowH);
        float top = anchor.B;
        // With the window 300 high, anchor.B at 250 and a menu 100 high, 350 > 300, so the menu
        // opens above; with anchor.T at 240 its top is 140.
        if (top + height > windowH) top = anchor.T - height;
        // Still off the top only when the window is too short for either side; max keeps the top
        // from going negative.
        if (top < 0.f) top = std::max(0.f, windowH - height);
        const float left = std::clamp(anchor.L, 0.f, std::max(0.f, windowW - width));
        box_ = {left, top, left + width, top + height};

        // Row offsets from the first row's top, with one closing entry so that row i spans
        // rowTops_[i] to rowTops_[i + 1].
        float y = 0.f;
        for (const IPopupMenu::Item& item : menu_.Items()) {
            const float h = item.separator ? kSeparatorHeight : kItemHeight;
            rowTops_.push_back(y);
            y += h;
        }
        rowTops_.push_back(y);
        // Clears any earlier choice, so the completion sees only what is picked in this menu.
        menu_.SetChosenItemIdx(-1);
    }

    // One pixel larger on every side than the box that is drawn.
    IRECT Bounds() const override { return box_.GetPadded(1.f); }
    bool TakesKeyboardFocus() const override { return true; }

    void Draw(Canvas& g) override {
        g.FillRect(kPanel, box_);
        g.DrawRect(kPanelFrame, box_.GetPadded(-0.5f), 1.f);
        for (int i = 0; i < menu_.NItems(); ++i) {
            // A row only partly inside the padded box is skipped whole, not clipped.
            if (!visible(i)) continue;
            const IPopupMenu::Item& item = menu_.GetItem(i);
            const IRECT row = rowRect(i);
            if (item.separator) {
                g.DrawLine(kPanelFrame, row.L + 6.f, row.MH(), row.R - 6.f, row.MH(), 1.f);
                continue;
            }
            if (i == hover_) g.FillRect(kHighlight, row.GetPadded(-1.f));
            const IColor color = item.enabled ? kMenuText.color : IColor{255, 125, 125, 125};
            if (item.checked) {
                const float x = row.L + 6.f;
                const float y = row.MH();
                // The check mark is two strokes, a short one down and a long one up.
                g.DrawLine(color, x, y, x + 3.5f, y + 3.5f, 1.5f);
                g.DrawLine(color, x + 3.5f, y + 3.5f, x + 10.f, y - 4.f, 1.5f);
            }
            g.DrawText(kMenuText.WithColor(color), item.text, {row.L + kTickColumn, row.T, row.R - 8.f, row.B});
        }
        // The triangles point to rows hidden above or below when the content is taller than the
        // box.
        if (scroll_ > 0.f)
            g.FillTriangle(kMenuText.color, box_.MW() - 4.f, box_.T + 4.f, box_.MW() + 4.f, box_.T + 4.f, box_.MW(),
                           box_.T);
        if (scroll_ < maxScroll())
            g.FillTriangle(kMenuText.color, box_.MW() - 4.f, box_.B - 4.f, box_.MW() + 4.f, box_.B - 4.f, box_.MW(),
                           box_.B);
    }

    // A positive d scrolls up, one row height per unit.
    void OnMouseWheel(IGraphics& g, float d) override { scrollTo(g, scroll_ - d * kItemHeight); }

    Result OnMouseDown(IGraphics&, float x, float y) override {
        if (!box_.Contains(x, y)) return Result::Close;  // dismissed
        const int index = rowAt(x, y);
        // A click on a separator, a disabled row or the padding keeps the menu open without
        // choosing.
        if (!selectable(index)) return Result::Keep;
        menu_.SetChosenItemIdx(index);
        chosen_ = true;
        return Result::Close;
    }

    void OnMouseMove(IGraphics& g, float x, float y) override {
        const int index = rowAt(x, y);
        setHover(g, selectable(index) ? index : -1);
    }

    Result OnKeyDown(IGraphics& g, const IKeyPress& key) override {
        using Key = IKeyPress::Key;
        switch (key.key) {
        case Key::Escape:
            return Result::Close;
        case Key::Enter:
            if (!selectable(hover_)) return Result::Keep;
            menu_.SetChosenItemIdx(hover_);
            chosen_ = true;
            return Result::Close;
        case Key::Up:
        case Key::Down: {
            const int step = key.key == Key::Down ? 1 : -1;
            // Searches from the hovered row for the next selectable row in the key's direction.
            // With nothing hovered (-1), Down starts at row 0 and Up finds nothing.
            for (int i = hover_ + step; i >= 0 && i < menu_.NItems(); i += step)
                if (selectable(i)) {
                    const float top = rowTops_[static_cast<size_t>(i)];
                    const float bottom = rowTops_[static_cast<size_t>(i) + 1];
                    // The visible span excludes the top and bottom padding, so the chosen row
                    // scrolls fully inside it.
                    const float visible = box_.H() - 2.f * kPadding;
                    if (top < scroll_)
                        scrollTo(g, top);
                    else if (bottom > scroll_ + visible)
                        scrollTo(g, bottom - visible);
                    setHover(g, i);
                    break;
                }
            return Result::Keep;
        }
        default:
            return Result::Ignored;
        }
    }

    // Forgets any choice, so Finish reports nullptr.
    void Cancel() override { chosen_ = false; }
    // The menu pointer is passed only when an item was chosen; its chosen index was set just
    // before closing.
    void Finish() override { completion_(chosen_ ? &menu_ : nullptr); }

private:
    IRECT rowRect(int index) const {
        // Rows are placed from the top padding, shifted up by the scroll.
        const float top = box_.T + kPadding - scroll_;
        return {box_.L, top + rowTops_[static_cast<size_t>(index)], box_.R,
                top + rowTops_[static_cast<size_t>(index) + 1]};
    }

    bool visible(int index) const {
        const IRECT row = rowRect(index);
        // The 0.01 tolerance keeps rows that are exactly flush with the padding from being dropped
        // by float rounding.
        return row.T >= box_.T + kPadding - 0.01f && row.B <= box_.B - kPadding + 0.01f;
    }

    // contentHeight_ includes both paddings, as box_.H() does, so the difference is the height of
    // content hidden below.
    float maxScroll() const { return std::max(0.f, contentHeight_ - box_.H()); }

    void scrollTo(IGraphics& g, float scroll) {
        scroll_ = std::clamp(scroll, 0.f, maxScroll());
        g.Invalidate(Bounds());
    }

    // -1 when the point is on padding, on a hidden row or outside the box.
    int rowAt(float x, float y) const {
        for (int i = 0; i < menu_.NItems(); ++i)
            if (visible(i) && rowRect(i).Contains(x, y)) return i;
        return -1;
    }

    bool selectable(int index) const {
        if (index < 0 || index >= menu_.NItems()) return false;
        const IPopupMenu::Item& item = menu_.GetItem(index);
        return item.enabled && !item.separator;
    }

    // Redraws only when the hovered row actually changes.
    void setHover(IGraphics& g, int index) {
        if (index == hover_) return;
        hover_ = index;
        g.Invalidate(Bounds());
    }

    IPopupMenu& menu_;
    // Holds the menu when the overlay owns it, keeping menu_ valid until the overlay is destroyed;
    // null otherwise.
    std::unique_ptr<IPopupMenu> owned_;
    std::function<void(IPopupMenu*)> completion_;
    IRECT box_;
    std::vector<float> rowTops_;  // relative to the first row; one more entry for the end of the last
    // Full height of all rows plus padding, before it was capped at the window's height.
    float contentHeight_ = 0.f;
    float scroll_ = 0.f;
    int hover_ = -1;
    bool chosen_ = false;
};

// ---- Message box -----------------------------------------------------------------------------

// Splits a word wider than the line (a long path, say) into pieces that fit, between whole
// UTF-8 sequences; every piece but the last goes to lines, the last is returned.
std::string breakLongWord(const IGraphics& g, const IText& style, std::string word, float width,
                          std::vector<std::string>& lines) {
    // Each pass takes the longest prefix that ends on a sequence boundary and fits, but always at
    // least one character, even one wider than width.
    while (g.MeasureText(style, word) > width) {
        size_t fits = 0;  // bytes of the longest fitting prefix, at least one character
        for (size_t end = 1; end <= word.size(); ++end) {
            if (end < word.size() && isUtf8Continuation(word[end])) continue;
            if (fits > 0 && g.MeasureText(style, word.substr(0, end)) > width) break;
            fits = end;
        }
        // Stops when the whole remaining word was taken as "fitting", which happens only when it
        // is a single character wider than width, so the loop cannot go on without end.
        if (fits == word.size()) break;
        lines.push_back(word.substr(0, fits));
        word.erase(0, fits);
    }
    return word;
}

// Splits text at newlines and fills each paragraph greedily with words split on whitespace, so
// runs of spaces become one space and an empty paragraph gives an empty line.
std::vector<std::string> wrapText(const IGraphics& g, const IText& style, const std::string& text, float width) {
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    std::string paragraph;
    while (std::getline(paragraphs, paragraph)) {
        std::istringstream words(paragraph);
        std::string word;
        std::string line;
        while (words >> word) {
            const std::string candidate = line.empty() ? word : line + " " + word;
            if (g.MeasureText(style, candidate) <= width) {
                line = candidate;
                continue;
            }
            // An overflowing word starts a new line; if it is wider than a line by itself,
            // breakLongWord moves its leading pieces to lines first.
            if (!line.empty()) lines.push_back(line);
            line = breakLongWord(g, style, word, width, lines);
        }
        lines.push_back(line);
    }
    return lines;
}

// Modal: it covers the whole window with a dim veil and swallows clicks outside its buttons.
class MessageBoxOverlay final : public IGraphics::Overlay {
public:
    static constexpr float kLineHeight = 18.f;
    static constexpr float kButtonWidth = 72.f;
    static constexpr float kButtonHeight = 24.f;

    MessageBoxOverlay(const IGraphics& g, std::string caption, const std::string& text, MessageBoxButtons buttons,
                      std::function<void(MessageBoxResult)> completion)
        : window_(0.f, 0.f, static_cast<float>(g.Width()), static_cast<float>(g.Height())),
          caption_(std::move(caption)), buttons_(buttons), completion_(std::move(completion)) {
        // The box is at most 380 wide and keeps 20 pixels from each side of the window; the text
        // gets 20 pixels less on each side of the box.
        const float width = std::min(380.f, window_.W() - 40.f);
        lines_ = wrapText(g, kBoxText, text, width - 40.f);
        // Top margin 20, caption 24, the text lines, a gap of 18, the buttons and a bottom margin
        // of 18. Three lines give 20 + 24 + 54 + 18 + 24 + 18 = 158.
        const float height =
            20.f + 24.f + kLineHeight * static_cast<float>(lines_.size()) + 18.f + kButtonHeight + 18.f;
        box_ = window_.GetCentredBox(width, height);
        const float buttonTop = box_.B - 18.f - kButtonHeight;
        const IRECT right{box_.R - 20.f - kButtonWidth, buttonTop, box_.R - 20.f, buttonTop + kButtonHeight};
        if (buttons_ == MessageBoxButtons::Ok) {
            buttonRects_ = {right};
            answers_ = {MessageBoxResult::Ok};
        } else {
            // Yes goes left of No, 10 pixels apart, so answers_ and buttonRects_ share indices.
            buttonRects_ = {right.GetTranslated(-kButtonWidth - 10.f, 0.f), right};
            answers_ = {MessageBoxResult::Yes, MessageBoxResult::No};
        }
        // Answer reported if the box closes without a button or key choosing one.
        answer_ = dismissAnswer();
    }

    // The whole window, since the veil covers all of it.
    IRECT Bounds() const override { return window_; }

    void Draw(Canvas& g) override {
        g.FillRect({150, 0, 0, 0}, window_);
        g.FillRoundRect(kPanel, box_, 6.f);
        g.DrawRoundRect(kPanelFrame, box_.GetPadded(-0.5f), 6.f, 1.f);
        float y = box_.T + 20.f;
        g.DrawText(kBoxCaption, caption_, {box_.L + 20.f, y, box_.R - 20.f, y + 20.f});
        y += 24.f;
        for (const std::string& line : lines_) {
            g.DrawText(kBoxText, line, {box_.L + 20.f, y, box_.R - 20.f, y + kLineHeight});
            y += kLineHeight;
        }
        static constexpr const char* kOk = "OK";
        static constexpr const char* kYes = "Yes";
        static constexpr const char* kNo = "No";
        for (size_t i = 0; i < buttonRects_.size(); ++i) {
            const IRECT& r = buttonRects_[i];
            // Button labels come from the answer, not from the buttons_ setting, so the two
            // vectors alone decide what is drawn.
            g.FillRoundRect(static_cast<int>(i) == hover_ ? kHighlight : IColor{255, 48, 48, 48}, r, 4.f);
            g.DrawRoundRect(kPanelFrame, r.GetPadded(-0.5f), 4.f, 1.f);
            const MessageBoxResult answer = answers_[i];
            g.DrawText(kButtonText,
                       answer == MessageBoxResult::Ok    ? kOk
                       : answer == MessageBoxResult::Yes ? kYes
                                                         : kNo,
                       r);
        }
    }

    Result OnMouseDown(IGraphics&, float x, float y) override {
        const int index = buttonAt(x, y);
        if (index < 0) return Result::Keep;  // modal: clicks elsewhere do nothing
        answer_ = answers_[static_cast<size_t>(index)];
        return Result::Close;
    }

    void OnMouseMove(IGraphics& g, float x, float y) override {
        const int index = buttonAt(x, y);
        if (index != hover_) {
            hover_ = index;
            g.Invalidate(box_);
        }
    }

    Result OnKeyDown(IGraphics&, const IKeyPress& key) override {
        using Key = IKeyPress::Key;
        if (key.key == Key::Enter) {
            // Enter picks the first answer: Ok, or Yes when there are two buttons.
            answer_ = answers_.front();
            return Result::Close;
        }
        if (key.key == Key::Escape) {
            Cancel();
            return Result::Close;
        }
        return Result::Ignored;  // the host keeps its other keys
    }

    // Escape reports Ok for a single button and No for Yes/No.
    void Cancel() override { answer_ = dismissAnswer(); }
    void Finish() override {
        // The completion may be empty, and then the answer is dropped.
        if (completion_) completion_(answer_);
    }

private:
    MessageBoxResult dismissAnswer() const {
        return buttons_ == MessageBoxButtons::Ok ? MessageBoxResult::Ok : MessageBoxResult::No;
    }

    int buttonAt(float x, float y) const {
        for (size_t i = 0; i < buttonRects_.size(); ++i)
            if (buttonRects_[i].Contains(x, y)) return static_cast<int>(i);
        return -1;
    }

    IRECT window_;
    IRECT box_;
    std::string caption_;
    std::vector<std::string> lines_;
    MessageBoxButtons buttons_;
    std::vector<IRECT> buttonRects_;
    std::vector<MessageBoxResult> answers_;
    MessageBoxResult answer_;
    int hover_ = -1;
    std::function<void(MessageBoxResult)> completion_;
};

}  // namespace

// The field is placed inside the window and starts with all of initial selected.
std::unique_ptr<IGraphics::Overlay> MakeTextEntry(const IGraphics& g, const IText& style, const IRECT& bounds,
                                                  const std::string& initial, int maxLength,
                                                  std::function<void(const std::optional<std::string>&)> completion) {
    return std::make_unique<TextEntryOverlay>(g, style, bounds, initial, maxLength, std::move(completion));
}

// ownedMenu, when given, is kept by the overlay so that menu stays valid until Finish has run.
std::unique_ptr<IGraphics::Overlay> MakePopupMenu(const IGraphics& g, IPopupMenu& menu,
                                                  std::unique_ptr<IPopupMenu> ownedMenu, const IRECT& anchor,
                                                  std::function<void(IPopupMenu*)> completion) {
    return std::make_unique<MenuOverlay>(g, menu, std::move(ownedMenu), anchor, std::move(completion));
}

// The box is centred in the window at the time it is made.
std::unique_ptr<IGraphics::Overlay> MakeMessageBox(const IGraphics& g, const std::string& caption,
                                                   const std::string& text, MessageBoxButtons buttons,
                                                   std::function<void(MessageBoxResult)> completion) {
    return std::make_unique<MessageBoxOverlay>(g, caption, text, buttons, std::move(completion));
}

}  // namespace framework
