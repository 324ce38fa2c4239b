// Draws the control tree with ImGui, one function per kind of control. Each
// control is drawn from its current value (its live variable where it has
// one); an edit is queued and applied after the frame through the same
// userSet* functions that tests use, so a user edit and a scripted one take
// one road.
//
// Index: queued edits, containers (panel, rollout, columns), value controls,
// rotation and translation pads, dispatch.

#include "controls/ControlDrawing.h"

#include <imgui.h>
#include <imgui_internal.h>  // ImGuiSelectableFlags_SpanAvailWidth

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <vector>

#include "controls/Arcball.h"
#include "controls/ControlRedisplay.h"
#include "controls/Controls.h"

namespace {

// ---- queued edits ----------------------------------------------------------

std::vector<std::function<void()>> queuedEdits;
// Panel heights measured in the previous frame: an ImGui child window needs
// its height before its contents are laid out.
std::unordered_map<const Control*, float> panelHeights;
// Where each control's last item was drawn, in window pixels; for tests that
// click through the real input path.
std::unordered_map<const Control*, ImVec4> itemRects;
bool rectRecorded = false;  // the control's drawing chose its own rectangle

void recordItemRect(const Control* control)
{
    ImVec2 low = ImGui::GetItemRectMin();
    ImVec2 high = ImGui::GetItemRectMax();
    itemRects[control] = ImVec4(low.x, low.y, high.x, high.y);
    rectRecorded = true;
}

// Controls that were not drawn in this frame have no place on screen.
void forgetItemRects(const Control* parent)
{
    for (const Control* child : parent->children) {
        itemRects.erase(child);
        forgetItemRects(child);
    }
}

const float padSize = 64.0f;
const float barPadWidth = 22.0f;

void drawControl(Control* control);

void drawChildren(Control* parent)
{
    bool hasColumns = std::any_of(parent->children.begin(), parent->children.end(),
                                  [](const Control* child) { return child->kind == ControlKind::Column; });
    if (hasColumns)
        ImGui::BeginGroup();
    for (Control* child : parent->children) {
        if (child->pinnedToBottom)
            continue;  // drawn by the window under the scrolling tree
        if (child->kind != ControlKind::Column) {
            if (child->sameLine)
                ImGui::SameLine();
            drawControl(child);
            continue;
        }
        ImGui::EndGroup();
        if (child->closesColumns) {
            // What follows starts under the columns, at full width.
            ImGui::BeginGroup();
            continue;
        }
        ImVec2 low = ImGui::GetItemRectMin();
        ImVec2 high = ImGui::GetItemRectMax();
        float gap = ImGui::GetStyle().ItemSpacing.x * 2.0f;
        if (child->separator) {
            float x = high.x + gap * 0.5f;
            ImGui::GetWindowDrawList()->AddLine(ImVec2(x, low.y), ImVec2(x, high.y),
                                                ImGui::GetColorU32(ImGuiCol_Separator));
        }
        ImGui::SameLine(0.0f, gap);
        ImGui::BeginGroup();
    }
    if (hasColumns)
        ImGui::EndGroup();
}

// ---- containers ------------------------------------------------------------

void drawPanel(Control* panel)
{
    if (!panel->label.empty())
        ImGui::TextUnformatted(panel->label.c_str());
    float height = panelHeights.count(panel) ? panelHeights[panel] : 1.0f;
    // ImGui lays nothing out in a child window that is scrolled wholly out of
    // sight (BeginChild returns false). Its contents are then not drawn and
    // its height is not measured: a height measured from the skipped layout
    // would shrink the panel to its padding, the window's content with it,
    // and clamp the scroll back to where the panel shows again, so the end
    // of a long tree could never be scrolled to.
    bool laidOut = ImGui::BeginChild("panel", ImVec2(0.0f, height), panel->embossed,
                                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                         ImGuiWindowFlags_AlwaysUseWindowPadding);
    float measured = height;
    if (laidOut) {
        ImGui::PushItemWidth(-1.0f);
        drawChildren(panel);
        ImGui::PopItemWidth();
        const ImGuiStyle& style = ImGui::GetStyle();
        measured = ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y;
    } else {
        forgetItemRects(panel);
    }
    ImGui::EndChild();
    if (panel->embossed) {
        // A light inner edge under the dark border gives the embossed look.
        ImVec2 low = ImGui::GetItemRectMin();
        ImVec2 high = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddRect(ImVec2(low.x + 1, low.y + 1), ImVec2(high.x + 1, high.y + 1),
                                            IM_COL32(255, 255, 255, 200));
    }
    if (std::abs(measured - height) > 0.5f) {
        panelHeights[panel] = measured;
        queuedEdits.push_back([] { postControlWindowRedisplay(); });
    }
}

// The control's open flag is the rollout's state: a click on the header
// toggles it, and code may open or close the rollout by setting it.
void drawRollout(Control* rollout)
{
    ImGui::SetNextItemOpen(rollout->open, ImGuiCond_Always);
    rollout->open = ImGui::CollapsingHeader(rollout->label.c_str());
    recordItemRect(rollout);  // the header, for tests that click it
    if (rollout->open) {
        ImGui::Indent();
        drawChildren(rollout);
        ImGui::Unindent();
    }
}

// ---- value controls --------------------------------------------------------

// The buttons' labels are data-set names, which may come from file names:
// each is drawn verbatim as text of its own after a button whose label is an
// id only (ImGui would hide all of a label after "##"), and a click on it
// selects the button as a click on an ImGui label does.
void drawRadioGroup(Control* group)
{
    int value = group->get_int_val();
    int index = 0;
    for (Control* button : group->children) {
        ImGui::PushID(button);
        bool pressed = ImGui::RadioButton("##radio", value == index);
        ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
        ImGui::TextUnformatted(button->label.c_str());
        pressed = pressed || ImGui::IsItemClicked();
        if (pressed && value != index)
            queuedEdits.push_back([group, index] { userSetInt(group, index); });
        ImGui::PopID();
        ++index;
    }
}

void drawCheckBox(Control* box)
{
    bool checked = box->get_int_val() != 0;
    if (ImGui::Checkbox(box->label.c_str(), &checked))
        queuedEdits.push_back([box, checked] { userSetInt(box, checked ? 1 : 0); });
}

// Width left for a bar between its two arrow buttons, with its label on the right.
float barWidth(const Control* bar)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    float labelWidth = bar->label.empty() ? 0.0f : ImGui::CalcTextSize(bar->label.c_str()).x + style.ItemInnerSpacing.x;
    float arrows = 2.0f * (ImGui::GetFrameHeight() + style.ItemInnerSpacing.x);
    return std::max(40.0f, ImGui::GetContentRegionAvail().x - labelWidth - arrows);
}

void drawBarLabel(const Control* bar)
{
    if (bar->label.empty())
        return;
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::TextUnformatted(bar->label.c_str());
}

// A horizontal scroll bar: a slider between two arrow buttons that step by
// the bar's speed. Without limits the slider becomes a drag field.
void drawScrollBar(Control* bar)
{
    bool isFloat = bar->kind == ControlKind::FloatScrollBar;
    float value = bar->get_float_val();
    float step = isFloat ? bar->speed : std::max(1.0f, bar->speed);
    float width = barWidth(bar);
    float inner = ImGui::GetStyle().ItemInnerSpacing.x;
    float edited = value;
    bool changed = false;
    if (ImGui::ArrowButton("less", ImGuiDir_Left)) {
        edited = value - step;
        changed = true;
    }
    ImGui::SameLine(0.0f, inner);
    ImGui::SetNextItemWidth(width);
    if (isFloat) {
        float current = value;
        bool moved = bar->hasLimits ? ImGui::SliderFloat("##bar", &current, bar->lowLimit, bar->highLimit, "%.3f",
                                                         ImGuiSliderFlags_AlwaysClamp)
                                    : ImGui::DragFloat("##bar", &current, bar->speed, 0.0f, 0.0f, "%.3f");
        if (moved) {
            edited = current;
            changed = true;
        }
    } else {
        int current = bar->get_int_val();
        bool moved = bar->hasLimits ? ImGui::SliderInt("##bar", &current, int(bar->lowLimit), int(bar->highLimit),
                                                       "%d", ImGuiSliderFlags_AlwaysClamp)
                                    : ImGui::DragInt("##bar", &current, bar->speed);
        if (moved) {
            edited = float(current);
            changed = true;
        }
    }
    recordItemRect(bar);  // the slider, for tests that drag it
    ImGui::SameLine(0.0f, inner);
    if (ImGui::ArrowButton("more", ImGuiDir_Right)) {
        edited = value + step;
        changed = true;
    }
    drawBarLabel(bar);
    if (!changed)
        return;
    if (isFloat)
        queuedEdits.push_back([bar, edited] { userSetFloat(bar, edited); });
    else
        queuedEdits.push_back([bar, edited] { userSetInt(bar, int(edited)); });
}

// A spinner: drag sideways to change the value, double-click to type it.
void drawSpinner(Control* spinner)
{
    float value = spinner->get_float_val();
    const ImGuiStyle& style = ImGui::GetStyle();
    float labelWidth = ImGui::CalcTextSize(spinner->label.c_str()).x + style.ItemInnerSpacing.x;
    ImGui::SetNextItemWidth(std::max(60.0f, std::min(120.0f, ImGui::GetContentRegionAvail().x - labelWidth)));
    bool changed = spinner->hasLimits
                       ? ImGui::DragFloat("##spin", &value, 0.01f * spinner->speed, spinner->lowLimit,
                                          spinner->highLimit, "%.3f", ImGuiSliderFlags_AlwaysClamp)
                       : ImGui::DragFloat("##spin", &value, 0.01f * spinner->speed, 0.0f, 0.0f, "%.3f");
    drawBarLabel(spinner);
    if (changed)
        queuedEdits.push_back([spinner, value] { userSetFloat(spinner, value); });
}

void drawButton(Control* button)
{
    if (ImGui::Button(button->label.c_str()))
        queuedEdits.push_back([button] { userPress(button); });
}

// A live text wraps at the window's edge, so a long message makes the window
// taller, never wider.
void drawStaticText(const Control* text)
{
    if (!text->liveText) {
        ImGui::TextUnformatted(text->label.c_str());
        return;
    }
    if (text->textColor != 0)
        ImGui::PushStyleColor(ImGuiCol_Text, text->textColor);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text->liveText->c_str());
    ImGui::PopTextWrapPos();
    if (text->textColor != 0)
        ImGui::PopStyleColor();
}

// Label on the left, field filling the rest of the line.
void drawLeadingLabel(const Control* control)
{
    if (control->label.empty())
        return;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(control->label.c_str());
    ImGui::SameLine();
}

// The items of a list box are text the user typed (settings names). ImGui
// shows a label only up to a "##" in it and takes the rest for the id, so
// the items are drawn as text of their own, verbatim, beside widgets whose
// labels are ids only.
void drawListBox(Control* list)
{
    drawLeadingLabel(list);
    int value = list->get_int_val();
    const char* shown = "";
    for (const auto& item : list->items)
        if (item.first == value)
            shown = item.second.c_str();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 frame = ImGui::GetCursorScreenPos();
    ImDrawList* frameDrawList = ImGui::GetWindowDrawList();
    const ImU32 textColor = ImGui::GetColorU32(ImGuiCol_Text);
    ImGui::SetNextItemWidth(width);
    bool open = ImGui::BeginCombo("##list", "");
    // The shown item in the frame, clipped left of the arrow button.
    const ImVec4 previewClip(frame.x, frame.y, frame.x + width - ImGui::GetFrameHeight(),
                             frame.y + ImGui::GetFrameHeight());
    frameDrawList->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                           ImVec2(frame.x + style.FramePadding.x, frame.y + style.FramePadding.y), textColor, shown,
                           nullptr, 0.0f, &previewClip);
    if (!open)
        return;
    for (const auto& item : list->items) {
        ImGui::PushID(item.first);
        int itemId = item.first;
        const char* text = item.second.c_str();
        ImVec2 at = ImGui::GetCursorScreenPos();
        // Declares the text's width, so the list is as wide as its longest
        // item, and still spans the list's whole width for the pointer.
        if (ImGui::Selectable("##item", itemId == value, ImGuiSelectableFlags_SpanAvailWidth,
                              ImVec2(ImGui::CalcTextSize(text).x, 0.0f)))
            queuedEdits.push_back([list, itemId] { userSetInt(list, itemId); });
        ImGui::GetWindowDrawList()->AddText(at, textColor, text);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void drawTextField(Control* field)
{
    drawLeadingLabel(field);
    std::string text = field->get_text();
    std::vector<char> buffer(std::max<size_t>(256, text.size() + 64), '\0');
    std::copy(text.begin(), text.end(), buffer.begin());
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (ImGui::InputText("##text", buffer.data(), buffer.size())) {
        std::string edited(buffer.data());
        queuedEdits.push_back([field, edited] { userSetText(field, edited); });
    }
}

// ---- rotation and translation pads -----------------------------------------

void drawPadLabel(const Control* control)
{
    if (!control->label.empty())
        ImGui::TextUnformatted(control->label.c_str());
}

void drawRotation(Control* rotation)
{
    float matrix[16];
    rotation->get_float_array_val(matrix);
    ImVec2 corner = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("ball", ImVec2(padSize, padSize));
    recordItemRect(rotation);
    float radius = padSize * 0.5f - 2.0f;
    ImVec2 centre(corner.x + padSize * 0.5f, corner.y + padSize * 0.5f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    bool active = ImGui::IsItemActive();
    draw->AddCircleFilled(centre, radius, ImGui::GetColorU32(active ? ImGuiCol_FrameBgActive : ImGuiCol_FrameBg), 32);
    draw->AddCircle(centre, radius, ImGui::GetColorU32(ImGuiCol_Border), 32);
    // The three axes of the current rotation, seen from the front.
    const ImU32 axisColors[3] = {IM_COL32(200, 40, 40, 255), IM_COL32(30, 150, 30, 255), IM_COL32(40, 60, 210, 255)};
    for (int axis = 0; axis < 3; ++axis) {
        ImVec2 tip(centre.x + matrix[axis * 4] * radius * 0.85f, centre.y - matrix[axis * 4 + 1] * radius * 0.85f);
        draw->AddLine(centre, tip, axisColors[axis], 2.0f);
    }
    const ImGuiIO& io = ImGui::GetIO();
    // The frame of the press carries the jump to the pad, not a drag.
    if (active && !ImGui::IsItemActivated() && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
        float x1 = io.MousePos.x - centre.x;
        float y1 = io.MousePos.y - centre.y;
        float turned[16];
        arcballDrag(matrix, x1 - io.MouseDelta.x, y1 - io.MouseDelta.y, x1, y1, radius, turned);
        std::vector<float> values(turned, turned + 16);
        queuedEdits.push_back([rotation, values] { userSetArray(rotation, values.data()); });
    }
    drawPadLabel(rotation);
}

void drawTranslation(Control* translation)
{
    TranslationAxes axes = translation->axes;
    ImVec2 size(padSize, padSize);
    if (axes == TranslationAxes::X)
        size.y = barPadWidth;
    if (axes == TranslationAxes::Y || axes == TranslationAxes::Z)
        size.x = barPadWidth;
    ImVec2 corner = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("pad", size);
    recordItemRect(translation);
    bool active = ImGui::IsItemActive();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 far(corner.x + size.x, corner.y + size.y);
    ImVec2 centre(corner.x + size.x * 0.5f, corner.y + size.y * 0.5f);
    draw->AddRectFilled(corner, far, ImGui::GetColorU32(active ? ImGuiCol_FrameBgActive : ImGuiCol_FrameBg));
    draw->AddRect(corner, far, ImGui::GetColorU32(ImGuiCol_Border));
    ImU32 mark = ImGui::GetColorU32(ImGuiCol_Text);
    if (axes == TranslationAxes::XY || axes == TranslationAxes::X)
        draw->AddLine(ImVec2(corner.x + 6, centre.y), ImVec2(far.x - 6, centre.y), mark);
    if (axes != TranslationAxes::X)
        draw->AddLine(ImVec2(centre.x, corner.y + 6), ImVec2(centre.x, far.y - 6), mark);
    if (axes == TranslationAxes::Z)
        draw->AddCircle(centre, 4.0f, mark);

    const ImGuiIO& io = ImGui::GetIO();
    // The frame of the press carries the jump to the pad, not a drag.
    if (active && !ImGui::IsItemActivated() && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
        // Right and up are positive; the speed scales the pixel movement.
        float across = io.MouseDelta.x * translation->speed;
        float up = -io.MouseDelta.y * translation->speed;
        float x = translation->get_x();
        float y = translation->get_y();
        float z = translation->get_z();
        if (axes == TranslationAxes::XY || axes == TranslationAxes::X)
            x += across;
        if (axes == TranslationAxes::XY || axes == TranslationAxes::Y)
            y += up;
        if (axes == TranslationAxes::Z)
            z += up;
        queuedEdits.push_back([translation, x, y, z] { userSetTranslation(translation, x, y, z); });
    }
    drawPadLabel(translation);
}

// ---- dispatch --------------------------------------------------------------

void drawControl(Control* control)
{
    ImGui::PushID(control);
    rectRecorded = false;
    switch (control->kind) {
    case ControlKind::Root: drawChildren(control); break;
    case ControlKind::Panel: drawPanel(control); break;
    case ControlKind::Rollout: drawRollout(control); break;
    case ControlKind::RadioGroup: drawRadioGroup(control); break;
    case ControlKind::RadioButton: break;  // drawn by its group
    case ControlKind::CheckBox: drawCheckBox(control); break;
    case ControlKind::IntScrollBar:
    case ControlKind::FloatScrollBar: drawScrollBar(control); break;
    case ControlKind::FloatSpinner: drawSpinner(control); break;
    case ControlKind::Button: drawButton(control); break;
    case ControlKind::StaticText: drawStaticText(control); break;
    case ControlKind::Column: break;  // handled by the parent
    case ControlKind::ListBox: drawListBox(control); break;
    case ControlKind::TextField: drawTextField(control); break;
    case ControlKind::Rotation: drawRotation(control); break;
    case ControlKind::Translation: drawTranslation(control); break;
    }
    if (!rectRecorded)
        recordItemRect(control);
    ImGui::PopID();
}

}  // namespace

void drawControlTree(Control* root)
{
    drawChildren(root);
}

void drawPinnedControls(Control* root)
{
    for (Control* child : root->children)
        if (child->pinnedToBottom)
            drawControl(child);
}

bool controlItemRect(const Control* control, float* rect)
{
    auto found = itemRects.find(control);
    if (found == itemRects.end())
        return false;
    rect[0] = found->second.x;
    rect[1] = found->second.y;
    rect[2] = found->second.z;
    rect[3] = found->second.w;
    return true;
}

bool applyQueuedEdits()
{
    if (queuedEdits.empty())
        return false;
    std::vector<std::function<void()>> edits;
    edits.swap(queuedEdits);
    for (auto& edit : edits)
        edit();
    return true;
}
