// Shared internals of the round-screen extension.
#pragma once

#include "efl_extension.h"

#define EEXT_TAG "EEXT"

// The widget's own reaction to a rotary step (after the application's callbacks).
using EextRotaryBuiltin = Eina_Bool (*)(Evas_Object* obj, const Eext_Rotary_Event_Info* info);
void eext_rotary_builtin_set(Evas_Object* obj, EextRotaryBuiltin fn);
