// Placeholder: the real implementation replaces this file.
#include "controls/Controls.h"
void Control::set_int_val(int) {}
void Control::set_float_val(float) {}
int Control::get_int_val() const { return 0; }
float Control::get_float_val() const { return 0; }
void Control::set_int_limits(int, int) {}
void Control::set_float_limits(float, float) {}
void Control::set_speed(float) {}
void Control::set_spin(float) {}
void Control::set_x(float) {}
void Control::set_y(float) {}
void Control::set_z(float) {}
float Control::get_x() const { return 0; }
float Control::get_y() const { return 0; }
float Control::get_z() const { return 0; }
void Control::set_float_array_val(const float*) {}
void Control::get_float_array_val(float*) const {}
void Control::set_text(const std::string&) {}
std::string Control::get_text() const { return ""; }
void Control::add_item(int, const std::string&) {}
void Control::delete_item(int) {}
static Control stubControl;
Control* createControlWindow(const char*, int, int) { return &stubControl; }
void setMainGraphicsWindow(int) {}
void setControlIdleCallback(void (*)()) {}
int getControlWindowId() { return 0; }
Control* addPanel(Control*, const std::string&, bool) { return &stubControl; }
Control* addRollout(Control*, const std::string&, bool) { return &stubControl; }
Control* addRadioGroup(Control*, int*, int, ControlCallback) { return &stubControl; }
Control* addRadioButton(Control*, const std::string&) { return &stubControl; }
Control* addCheckBox(Control*, const std::string&, int*, int, ControlCallback) { return &stubControl; }
Control* addIntScrollBar(Control*, const std::string&, int*, int, ControlCallback) { return &stubControl; }
Control* addFloatScrollBar(Control*, const std::string&, float*, int, ControlCallback) { return &stubControl; }
Control* addFloatSpinner(Control*, const std::string&, float*, int, ControlCallback) { return &stubControl; }
Control* addButton(Control*, const std::string&, int, ControlCallback) { return &stubControl; }
Control* addStaticText(Control*, const std::string&) { return &stubControl; }
Control* addColumn(Control*, bool) { return &stubControl; }
Control* addListBox(Control*, const std::string&, int*, int, ControlCallback) { return &stubControl; }
Control* addTextField(Control*, const std::string&, std::string*, int, ControlCallback) { return &stubControl; }
Control* addRotation(Control*, const std::string&, float*, int, ControlCallback) { return &stubControl; }
Control* addTranslation(Control*, const std::string&, TranslationAxes, float*, int, ControlCallback) { return &stubControl; }
Control* findControl(Control*, const std::string&) { return nullptr; }
void userSetInt(Control*, int) {}
void userSetFloat(Control*, float) {}
void userSetTranslation(Control*, float, float, float) {}
void userSetArray(Control*, const float*) {}
void userSetText(Control*, const std::string&) {}
void userPress(Control*) {}
