// The choice between the accelerated and the software engine, made before the toolkit loads any
// GL library.
#include <Ecore_X.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <string.h>

#include "app_assist/WWindowController.h"

namespace app_assist {

namespace {

bool hasRenderNode() {
    DIR* dri = opendir("/dev/dri");
    if (!dri) return false;
    bool found = false;
    while (dirent* entry = readdir(dri)) {
        if (strncmp(entry->d_name, "renderD", 7) == 0) {
            found = true;
            break;
        }
    }
    closedir(dri);
    return found;
}

bool displayRendersDirectly() {
    auto* display = static_cast<Display*>(ecore_x_display_get());
    if (!display) return false;
    int opcode, event, error;
    return XQueryExtension(display, "DRI3", &opcode, &event, &error) ||
           XQueryExtension(display, "DRI2", &opcode, &event, &error);
}

}  // namespace

bool WWindowController::canRenderWithGl() { return hasRenderNode() && displayRendersDirectly(); }

}  // namespace app_assist
