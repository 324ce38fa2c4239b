#pragma once
// The control layer: a retained tree of controls, built once and drawn by
// Dear ImGui in a GLUT window of its own (the control window).
//
// Each control may bind a live variable (int, float, float[16] or
// std::string). A user edit writes the variable, posts a redisplay of the
// main graphics window, and then calls the control's callback with its id
// while the main graphics window is current. The value setters used by code
// (set_int_val, set_float_val, set_x, ...) clamp to the control's limits
// where it has any and write the live variable, but never call the callback.
//
// Controls are created with the add* functions below and owned by the tree;
// they live until the process ends.

#include <string>
#include <vector>

typedef void (*ControlCallback)(int id);

enum class ControlKind {
    Root,
    Panel,
    Rollout,
    RadioGroup,
    RadioButton,
    CheckBox,
    IntScrollBar,
    FloatScrollBar,
    FloatSpinner,
    Button,
    StaticText,
    Column,
    ListBox,
    TextField,
    Rotation,
    Translation
};

// Which values a translation control moves.
enum class TranslationAxes { XY, X, Y, Z };

class Control {
public:
    // Value setters for code: clamp, write the live variable, no callback.
    void set_int_val(int value);
    void set_float_val(float value);
    int get_int_val() const;
    float get_float_val() const;
    void set_int_limits(int low, int high);
    void set_float_limits(float low, float high);
    void set_speed(float speed);
    void set_spin(float spin);
    // Translation values.
    void set_x(float value);
    void set_y(float value);
    void set_z(float value);
    float get_x() const;
    float get_y() const;
    float get_z() const;
    // Rotation: 16 floats, column-major.
    void set_float_array_val(const float* values);
    void get_float_array_val(float* values) const;
    // Text field.
    void set_text(const std::string& text);
    std::string get_text() const;
    // List box items by id.
    void add_item(int itemId, const std::string& text);
    void delete_item(int itemId);

    ControlKind kind = ControlKind::Root;
    std::string label;
    int id = -1;
    ControlCallback callback = nullptr;
    Control* parent = nullptr;
    std::vector<Control*> children;

    // Live variables (at most one is set) and the control's own values.
    int* liveInt = nullptr;
    float* liveFloat = nullptr;
    float* liveArray = nullptr;
    std::string* liveText = nullptr;
    int intValue = 0;
    float floatValue = 0.0f;
    float arrayValue[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float translation[3] = {0.0f, 0.0f, 0.0f};
    std::string textValue;

    bool hasLimits = false;
    float lowLimit = 0.0f;
    float highLimit = 0.0f;
    float speed = 1.0f;
    float spin = 0.0f;
    bool open = true;           // rollouts: open now (a click on the header toggles it)
    bool embossed = true;       // panels
    bool separator = false;     // columns
    bool closesColumns = false; // a column control that ends the columns (addColumnsEnd)
    TranslationAxes axes = TranslationAxes::XY;
    std::vector<std::pair<int, std::string>> items;  // list box
    // Static text bound to a live string (addLiveText): drawn wrapped to the
    // window's width, in textColor (ImGui's packed 0xAABBGGRR) unless that
    // is 0, which means the style's text colour.
    unsigned textColor = 0;
    // Drawn on the line of the control before it instead of below it; takes
    // the width left there.
    bool sameLine = false;
    // A child of the root drawn at the bottom of the control window, in sight
    // however far the rest is scrolled (a status line).
    bool pinnedToBottom = false;
};

// The root of the tree; created on first use so controls can be made before
// the control window exists.
Control* controlWindowRoot();

Control* addPanel(Control* parent, const std::string& label, bool embossed = true);
Control* addRollout(Control* parent, const std::string& label, bool open);
Control* addRadioGroup(Control* parent, int* live, int id, ControlCallback callback);
Control* addRadioButton(Control* group, const std::string& label);
Control* addCheckBox(Control* parent, const std::string& label, int* live, int id, ControlCallback callback);
// Horizontal scroll bars; live may be null (the bar then holds its own value).
Control* addIntScrollBar(Control* parent, const std::string& label, int* live, int id, ControlCallback callback);
Control* addFloatScrollBar(Control* parent, const std::string& label, float* live, int id, ControlCallback callback);
Control* addFloatSpinner(Control* parent, const std::string& label, float* live, int id, ControlCallback callback);
Control* addButton(Control* parent, const std::string& label, int id, ControlCallback callback);
Control* addStaticText(Control* parent, const std::string& label);
Control* addColumn(Control* parent, bool separator);
// Ends the columns of parent: the controls after it go under them, full width.
Control* addColumnsEnd(Control* parent);
// Text that shows the live string (set_text writes it and redraws the window);
// set_text_color changes its colour.
Control* addLiveText(Control* parent, std::string* live);
void setTextColor(Control* control, unsigned color);
Control* addListBox(Control* parent, const std::string& label, int* live, int id, ControlCallback callback);
Control* addTextField(Control* parent, const std::string& label, std::string* live, int id, ControlCallback callback);
// An arcball writing 16 floats (column-major) to live.
Control* addRotation(Control* parent, const std::string& label, float* live, int id, ControlCallback callback);
// XY (two values), X, Y or Z (one value) translation; live may be null.
Control* addTranslation(Control* parent, const std::string& label, TranslationAxes axes, float* live, int id,
                        ControlCallback callback);

// Finds the first control with this label under root (depth first); for tests.
Control* findControl(Control* root, const std::string& label);
// Finds the first control under root (depth first) whose live variable is
// live (an int, a float, a float array or a string); null if none is.
Control* findControlOf(Control* root, const void* live);

// What a user edit does, for tests and scripted use: writes the value (with
// clamping), posts a redisplay of the main graphics window and calls the
// callback with the main graphics window current.
void userSetInt(Control* control, int value);
void userSetFloat(Control* control, float value);
void userSetTranslation(Control* control, float x, float y, float z);
void userSetArray(Control* control, const float* values);
void userSetText(Control* control, const std::string& text);
void userPress(Control* control);
