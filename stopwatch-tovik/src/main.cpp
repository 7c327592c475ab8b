// The voice-assistant agent of the stopwatch package.
#include "StopwatchTovikServiceApp.h"

int main(int argc, char* argv[]) {
    StopwatchTovikServiceApp app;
    return app.start(argc, argv);
}
