// The control tree: creation, the value setters used by code and the user
// edits. A control with a live variable reads and writes that variable only;
// the control's own value fields hold the value when there is none.
//
// Index: value helpers, setters and getters, list box items, creation,
// lookup, user edits.

#include "controls/Controls.h"

#include <GL/freeglut.h>

#include <algorithm>

#include "controls/ControlRedisplay.h"

// ---- value helpers ---------------------------------------------------------

static bool holdsFloat(ControlKind kind)
{
    // These kinds keep their value as a float. set_int_val and set_float_val both branch on this
    // test, so a new kind with a live float has to be listed here, or set_float_val would write
    // its int value instead.
    return kind == ControlKind::FloatScrollBar || kind == ControlKind::FloatSpinner ||
           kind == ControlKind::Translation;
}

static float clampToLimits(const Control& control, float value)
{
    if (!control.hasLimits)
        return value;
    // The low limit is applied last, so it wins if the two are crossed.
    return std::max(control.lowLimit, std::min(control.highLimit, value));
}

// Index of each translation value in the live array, or -1 where the
// control does not bind that value.
static int liveSlot(const Control& control, int axis)
{
    // A one-axis control binds a single float, so its axis maps to slot 0 whichever axis it is:
    // for Z, axis 2 gives 0 and axes 0 and 1 give -1. Only XY needs two floats in a row at
    // liveFloat.
    switch (control.axes) {
    case TranslationAxes::XY: return axis < 2 ? axis : -1;
    case TranslationAxes::X: return axis == 0 ? 0 : -1;
    case TranslationAxes::Y: return axis == 1 ? 0 : -1;
    case TranslationAxes::Z: return axis == 2 ? 0 : -1;
    }
    return -1;
}

static float translationValue(const Control& control, int axis)
{
    // An axis without a slot falls back to the control's own field, so get_x on a Z control does
    // not return the live z.
    int slot = liveSlot(control, axis);
    if (control.liveFloat && slot >= 0)
        return control.liveFloat[slot];
    return control.translation[axis];
}

static void setTranslationValue(Control& control, int axis, float value)
{
    // The own field is written even when the axis is live; reads then still take the live value.
    control.translation[axis] = value;
    int slot = liveSlot(control, axis);
    if (control.liveFloat && slot >= 0)
        control.liveFloat[slot] = value;
    postControlWindowRedisplay();
}

// The single value of a one-axis translation (X, Y or Z); x for XY.
static int mainAxis(const Control& control)
{
    switch (control.axes) {
    case TranslationAxes::Y: return 1;
    case TranslationAxes::Z: return 2;
    // X and XY both end here, so the single-value setter and getter of an XY control touch x and
    // leave y alone.
    default: return 0;
    }
}

// ---- the tree's root ---------------------------------------------------------

static Control* root = nullptr;

Control* controlWindowRoot()
{
    // A new Control has kind Root by default, and this is the one place that leaves it so;
    // addControl overwrites the kind.
    if (!root)
        root = new Control();
    return root;
}

// ---- setters and getters ---------------------------------------------------

void Control::set_int_val(int value)
{
    // The two setters hand over to each other on opposite outcomes of holdsFloat, so a call is
    // passed on at most once.
    if (holdsFloat(kind)) {
        set_float_val(float(value));
        return;
    }
    // Limits are stored as floats, so the value goes through float and back; that is exact for
    // whole numbers up to 2^24 in size.
    if (hasLimits)
        value = int(clampToLimits(*this, float(value)));
    // A group's value is an index into its children: with three buttons, 7 becomes 2 and -1
    // becomes 0. While the group is still empty the value is kept as given, so it can be set
    // before the buttons are added.
    if (kind == ControlKind::RadioGroup && !children.empty())
        value = std::max(0, std::min(int(children.size()) - 1, value));
    intValue = value;
    if (liveInt)
        *liveInt = value;
    postControlWindowRedisplay();
}

void Control::set_float_val(float value)
{
    if (!holdsFloat(kind)) {
        // The cast cuts toward zero: 2.9 becomes 2 and -2.9 becomes -2.
        set_int_val(int(value));
        return;
    }
    // Clamping comes before the translation branch because setTranslationValue stores what it is
    // given.
    value = clampToLimits(*this, value);
    if (kind == ControlKind::Translation) {
        setTranslationValue(*this, mainAxis(*this), value);
        return;
    }
    floatValue = value;
    if (liveFloat)
        *liveFloat = value;
    postControlWindowRedisplay();
}

int Control::get_int_val() const
{
    if (holdsFloat(kind))
        return int(get_float_val());
    // The live variable is read afresh on each call, so a change the program makes to it directly
    // is seen here, though only a setter posts a redisplay.
    return liveInt ? *liveInt : intValue;
}

float Control::get_float_val() const
{
    if (kind == ControlKind::Translation)
        return translationValue(*this, mainAxis(*this));
    if (!holdsFloat(kind))
        return float(get_int_val());
    return liveFloat ? *liveFloat : floatValue;
}

void Control::set_int_limits(int low, int high)
{
    set_float_limits(float(low), float(high));
}

void Control::set_float_limits(float low, float high)
{
    // This must be set before the setters below run, since clampToLimits passes values through
    // without it. Reading and writing back also corrects a live variable: with limits 0 to 10, a
    // live 15 becomes 10, and no callback runs.
    hasLimits = true;
    lowLimit = low;
    highLimit = high;
    // The current value moves into the new range at once.
    if (holdsFloat(kind))
        set_float_val(get_float_val());
    else
        set_int_val(get_int_val());
}

void Control::set_speed(float value)
{
    // Only stored: unlike the value setters, this and set_spin post no redisplay.
    speed = value;
}

void Control::set_spin(float value)
{
    spin = value;
}

void Control::set_x(float value) { setTranslationValue(*this, 0, value); }
void Control::set_y(float value) { setTranslationValue(*this, 1, value); }
void Control::set_z(float value) { setTranslationValue(*this, 2, value); }
float Control::get_x() const { return translationValue(*this, 0); }
float Control::get_y() const { return translationValue(*this, 1); }
float Control::get_z() const { return translationValue(*this, 2); }

void Control::set_float_array_val(const float* values)
{
    // values must point to 16 floats. The live array is the one read back when bound; the
    // control's own copy is kept in step below.
    float* target = liveArray ? liveArray : arrayValue;
    std::copy(values, values + 16, target);
    if (liveArray)
        std::copy(values, values + 16, arrayValue);
    postControlWindowRedisplay();
}

void Control::get_float_array_val(float* values) const
{
    // The caller provides room for 16 floats.
    const float* source = liveArray ? liveArray : arrayValue;
    std::copy(source, source + 16, values);
}

void Control::set_text(const std::string& text)
{
    textValue = text;
    if (liveText)
        *liveText = text;
    postControlWindowRedisplay();
}

std::string Control::get_text() const
{
    return liveText ? *liveText : textValue;
}

// ---- list box items --------------------------------------------------------

// Items stay sorted by id; adding an id that exists replaces its text.
void Control::add_item(int itemId, const std::string& text)
{
    // lower_bound gives the first item whose id is not below itemId, which is either the match or
    // the place to insert. With ids 1, 4 and 9, adding 4 replaces the second text, and adding 6
    // inserts before 9.
    auto at = std::lower_bound(items.begin(), items.end(), itemId,
                               [](const std::pair<int, std::string>& item, int key) { return item.first < key; });
    if (at != items.end() && at->first == itemId)
        at->second = text;
    else
        items.insert(at, {itemId, text});
    postControlWindowRedisplay();
}

void Control::delete_item(int itemId)
{
    // An id that is not in the list leaves the items as they are. The control's value is not
    // touched, even if it equals the removed id.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [itemId](const std::pair<int, std::string>& item) { return item.first == itemId; }),
                items.end());
    postControlWindowRedisplay();
}

// ---- creation --------------------------------------------------------------

static Control* addControl(Control* parent, ControlKind kind, const std::string& label, int id,
                           ControlCallback callback)
{
    // A null parent means the root, so top-level controls need no explicit parent.
    if (!parent)
        parent = controlWindowRoot();
    Control* control = new Control();
    control->kind = kind;
    control->label = label;
    control->id = id;
    control->callback = callback;
    control->parent = parent;
    // Children stay in creation order, which sets the index of a radio button and the order of the
    // searches below. The vector holds pointers, so a Control* handed out stays valid as it grows.
    parent->children.push_back(control);
    // The post only marks the window for redrawing from GLUT's loop, so the add functions can
    // still fill in the remaining fields after this returns.
    postControlWindowRedisplay();
    return control;
}

Control* addPanel(Control* parent, const std::string& label, bool embossed)
{
    Control* control = addControl(parent, ControlKind::Panel, label, -1, nullptr);
    control->embossed = embossed;
    return control;
}

Control* addRollout(Control* parent, const std::string& label, bool open)
{
    Control* control = addControl(parent, ControlKind::Rollout, label, -1, nullptr);
    control->open = open;
    return control;
}

Control* addRadioGroup(Control* parent, int* live, int id, ControlCallback callback)
{
    Control* control = addControl(parent, ControlKind::RadioGroup, "", id, callback);
    control->liveInt = live;
    return control;
}

Control* addRadioButton(Control* group, const std::string& label)
{
    // A button has no variable or callback of its own. The choice lives in the group, as the
    // button's position: the first one added is 0, the second 1.
    return addControl(group, ControlKind::RadioButton, label, -1, nullptr);
}

Control* addCheckBox(Control* parent, const std::string& label, int* live, int id, ControlCallback callback)
{
    Control* control = addControl(parent, ControlKind::CheckBox, label, id, callback);
    control->liveInt = live;
    return control;
}

Control* addIntScrollBar(Control* parent, const std::string& label, int* live, int id, ControlCallback callback)
{
    // The bar starts without limits; values pass unclamped until set_int_limits or
    // set_float_limits is called.
    Control* control = addControl(parent, ControlKind::IntScrollBar, label, id, callback);
    control->liveInt = live;
    return control;
}

Control* addFloatScrollBar(Control* parent, const std::string& label, float* live, int id, ControlCallback callback)
{
    Control* control = addControl(parent, ControlKind::FloatScrollBar, label, id, callback);
    control->liveFloat = live;
    return control;
}

Control* addFloatSpinner(Control* parent, const std::string& label, float* live, int id, ControlCallback callback)
{
    Control* control = addControl(parent, ControlKind::FloatSpinner, label, id, callback);
    control->liveFloat = live;
    return control;
}

Control* addButton(Control* parent, const std::string& label, int id, ControlCallback callback)
{
    return addControl(parent, ControlKind::Button, label, id, callback);
}

Control* addStaticText(Control* parent, const std::string& label)
{
    return addControl(parent, ControlKind::StaticText, label, -1, nullptr);
}

Control* addColumnsEnd(Control* parent)
{
    // This shares its kind with addColumn's controls; closesColumns is what tells the two apart.
    Control* control = addControl(parent, ControlKind::Column, std::string(), -1, nullptr);
    control->closesColumns = true;
    return control;
}

Control* addLiveText(Control* parent, std::string* live)
{
    // The label stays empty because the text comes from the live string, which must outlive the
    // control: only its address is kept.
    Control* control = addControl(parent, ControlKind::StaticText, std::string(), -1, nullptr);
    control->liveText = live;
    return control;
}

void setTextColor(Control* control, unsigned color)
{
    // Setting the same colour again costs no redraw, so callers may repeat it freely.
    if (control->textColor == color)
        return;
    control->textColor = color;
    postControlWindowRedisplay();
}

Control* addColumn(Control* parent, bool separator)
{
    Control* control = addControl(parent, ControlKind::Column, "", -1, nullptr);
    control->separator = separator;
    return control;
}

Control* addListBox(Control* parent, const std::string& label, int* live, int id, ControlCallback callback)
{
    Control* control = addControl(parent, ControlKind::ListBox, label, id, callback);
    control->liveInt = live;
    return control;
}

Control* addTextField(Control* parent, const std::string& label, std::string* live, int id, ControlCallback callback)
{
    Control* control = addControl(parent, ControlKind::TextField, label, id, callback);
    control->liveText = live;
    return control;
}

Control* addRotation(Control* parent, const std::string& label, float* live, int id, ControlCallback callback)
{
    Control* control = addControl(parent, ControlKind::Rotation, label, id, callback);
    // The address goes into liveArray, not liveFloat, because the array setter writes 16 floats
    // through it.
    control->liveArray = live;
    return control;
}

Control* addTranslation(Control* parent, const std::string& label, TranslationAxes axes, float* live, int id,
                        ControlCallback callback)
{
    Control* control = addControl(parent, ControlKind::Translation, label, id, callback);
    control->axes = axes;
    control->liveFloat = live;
    return control;
}

// ---- lookup ----------------------------------------------------------------

Control* findControl(Control* root, const std::string& label)
{
    if (!root)
        return nullptr;
    // The root has an empty label, so without the kind test a search for an empty label would
    // return the root itself. A control is tested before its children, and one child's whole
    // subtree before the next child.
    if (root->label == label && root->kind != ControlKind::Root)
        return root;
    for (Control* child : root->children)
        if (Control* found = findControl(child, label))
            return found;
    return nullptr;
}

Control* findControlOf(Control* root, const void* live)
{
    // Unbound controls have null live pointers, so a null live would match the first control
    // tested.
    if (!root || !live)
        return nullptr;
    // Addresses are compared, not values. An XY translation bound to an array is found by the
    // address of its first float, not its second.
    if (root->liveInt == live || root->liveFloat == live || root->liveArray == live || root->liveText == live)
        return root;
    for (Control* child : root->children)
        if (Control* found = findControlOf(child, live))
            return found;
    return nullptr;
}

// ---- user edits ------------------------------------------------------------

// What follows every user edit: the render window is asked to redraw, then
// the callback runs with the render window current, as the callbacks draw
// into it.
static void reportUserEdit(Control* control)
{
    int mainWindow = mainGraphicsWindow();
    // Posting before the callback is enough: GLUT redraws from its loop after this returns, so the
    // picture includes what the callback changed.
    if (mainWindow)
        postRedisplayIfOpen(mainWindow);
    if (!control->callback)
        return;
    // Without a render window the callback still runs, with the current window left as it is.
    if (!mainWindow) {
        control->callback(control->id);
        return;
    }
    int previous = glutGetWindow();
    glutSetWindow(mainWindow);
    control->callback(control->id);
    // glutGetWindow gives 0 when no window was current, and then there is nothing to go back to.
    if (previous && previous != mainWindow)
        glutSetWindow(previous);
}

void userSetInt(Control* control, int value)
{
    // The value is written first, so the callback reads the new one, already clamped. The callback
    // runs even if the value did not change.
    control->set_int_val(value);
    reportUserEdit(control);
}

void userSetFloat(Control* control, float value)
{
    control->set_float_val(value);
    reportUserEdit(control);
}

void userSetTranslation(Control* control, float x, float y, float z)
{
    // All three values are in place before the single report, so the callback runs once per edit
    // and not once per axis. On a one-axis control the other two go to its own fields.
    control->set_x(x);
    control->set_y(y);
    control->set_z(z);
    reportUserEdit(control);
}

void userSetArray(Control* control, const float* values)
{
    control->set_float_array_val(values);
    reportUserEdit(control);
}

void userSetText(Control* control, const std::string& text)
{
    control->set_text(text);
    reportUserEdit(control);
}

void userPress(Control* control)
{
    // A press has no value to store, so it is the redisplay and the callback alone.
    reportUserEdit(control);
}
