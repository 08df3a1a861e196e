// Renders audio through the CorvaneEQ module the way a host would.
#include <cstdio>
#include <string>

#include "host/module_loader.h"

int main(int argc, char** argv) {
    const std::string module = argc > 1 ? argv[1] : CORVANE_MODULE_PATH;
    CorvaneEQ::host::LoadedModule loaded;
    std::string error;
    if (!loaded.load(module, &error)) {
        std::fprintf(stderr, "corvaneeq-render: cannot load %s: %s\n", module.c_str(), error.c_str());
        return 1;
    }
    std::printf("loaded %s\n", loaded.path().c_str());
    return 0;
}
