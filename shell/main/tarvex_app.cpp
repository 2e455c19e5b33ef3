// tarvex-app: the desktop application.
#include "shell/tarvex_app.h"

int main(int argc, char** argv) { return tarvex::shell::runTarvexApp(argc, argv); }
