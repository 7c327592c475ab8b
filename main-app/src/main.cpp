// Entry point of the stopwatch UI.
#include <libintl.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "StopwatchApp.h"
#include "StopwatchStrings.h"
#include "app_common.h"

int main(int argc, char* argv[]) {
    setenv("ELM_PROD_THEME", "pulse", 1);

    // Translations live in the package's resources; bind the domain before anything is shown.
    setlocale(LC_ALL, "");
    char* resPath = app_get_resource_path();
    if (resPath) {
        char localeDir[_PATH_BUFFER_SIZE] = {0};
        snprintf(localeDir, sizeof(localeDir), "%slocale", resPath);
        bindtextdomain(_STOPWATCH_APP_DOMAIN, localeDir);
        bind_textdomain_codeset(_STOPWATCH_APP_DOMAIN, "UTF-8");
        free(resPath);
    }

    StopwatchApp app;
    return app.start(argc, argv);
}
