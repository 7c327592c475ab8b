// Shared by the table tests and the widget tests: test data, colour-class reads and a fixture
// that brings Elementary up once per process with the changeable UI on.
#pragma once

#include <Elementary.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "uxt_theme.h"

inline std::string data(const char* name) { return std::string(UXT_TEST_DATA) + "/" + name; }

struct Rgba {
    int r = -1, g = -1, b = -1, a = -1;
};

// The global colour of an edje colour class, or all -1 when it is not set.
inline Rgba globalClass(const char* cls) {
    Rgba c, o, s;
    if (!edje_color_class_get(cls, &c.r, &c.g, &c.b, &c.a, &o.r, &o.g, &o.b, &o.a, &s.r, &s.g, &s.b,
                              &s.a))
        return Rgba{};
    return c;
}

class UxtFixture : public ::testing::Test {
protected:
    // Elementary is brought up once per process: it does not survive repeated init/shutdown.
    static void SetUpTestSuite() {
        setenv("ELM_ENGINE", "buffer", 0);  // headless even when the runner did not set it
        elm_init(0, nullptr);
    }
    static void TearDownTestSuite() { elm_shutdown(); }
    void SetUp() override {
        uxt_theme_set_changeable_ui_enabled(true);
        uxt_theme_set_style(UXT_THEME_STYLE_DEFAULT);
    }
};
