/* Closes a window as a window manager's close button does (the WM_DELETE_WINDOW client
 * message) or destroys it as another client might, and prints the wall-clock moment of the
 * request in microseconds (comparable with the shell's EPOCHREALTIME), for measuring how long
 * a program takes to end after it. Usage: window_action close|destroy WINDOW-ID */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "close") != 0 && strcmp(argv[1], "destroy") != 0)) {
        fprintf(stderr, "usage: window_action close|destroy WINDOW-ID\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "window_action: cannot open the display\n");
        return 1;
    }
    const Window window = (Window)strtoul(argv[2], NULL, 0);
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (strcmp(argv[1], "close") == 0) {
        XSendEvent(display, window, False, NoEventMask, &event);
    } else {
        XDestroyWindow(display, window);
    }
    XSync(display, False);
    printf("%lld\n", (long long)now.tv_sec * 1000000LL + now.tv_nsec / 1000);
    XCloseDisplay(display);
    return 0;
}
